// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Tests of the update's logic on a fake downloader that serves files of a
// scratch directory as a server would (validators or none, conditions kept
// or ignored, failures on demand) and logs each request.

#include "callsignd/update.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <set>

#include "callsignd/local_downloader.h"
#include "callsignd/testing/import_fixture.h"

namespace callsignd {
namespace {

using testing::make_zip;
using testing::testdata;

// Runs update_sources against an in-memory server and a scratch database, then checks the summary
// and error text, the request log and the stored data. FakeServer looks up each full address in
// its maps of failures and files, and answers from what is on disk at that moment. A test
// therefore changes what the server offers by rewriting a scratch file or a map entry between two
// updates. The fixture starts with a server holding the three sources and seven daily files older
// than the full file. Each run clears the captured text and log first, so expectations cover the
// latest run alone.
struct ServedFile {
  std::string path;  // the bytes served
  std::time_t date = 0;
  bool validators = true;
};

class FakeServer final : public Downloader {
 public:
  RemoteFile head(const std::string& address) override {
    // Logged before describe() can throw, so a failing HEAD leaves a line. get() logs after it, so
    // a failing GET leaves none.
    log += "HEAD " + name_of(address) + "\n";
    return describe(address);
  }

  std::optional<RemoteFile> get(const std::string& address, const RemoteFile& known,
                                const std::string& destination, const TransferProgress&) override {
    const RemoteFile now = describe(address);
    // A caller that knows neither validator gets the file whole, as from a real server. Otherwise
    // an equal ETag answers 304, and nullopt tells the caller that nothing was written to the
    // destination.
    const bool conditional = !known.etag.empty() || !known.last_modified.empty();
    if (conditional && !ignores_conditions && known.etag == now.etag) {
      log += "GET " + name_of(address) + " 304\n";
      return std::nullopt;
    }
    log += "GET " + name_of(address) + " 200\n";
    // at() finds its entry, because describe() has already thrown for an address not in the map.
    // Without overwrite_existing the copy would fail when the destination file already exists.
    std::filesystem::copy_file(files.at(address).path, destination,
                               std::filesystem::copy_options::overwrite_existing);
    return now;
  }

  std::map<std::string, ServedFile> files;
  // Keyed by full address. The flag in a DownloadError says whether the failure is transient and
  // so worth another try. An entry stays until a test clears it.
  std::map<std::string, DownloadError> errors;
  std::set<std::string> out_of_memory;  // addresses whose fetch cannot get its memory
  bool ignores_conditions = false;
  // One line per request since the last run began. fetched() counts the lines ending in 200, so
  // the format matters.
  std::string log;

 private:
  static std::string name_of(const std::string& address) {
    return address.substr(address.rfind('/') + 1);
  }

  RemoteFile describe(const std::string& address) {
    const auto error = errors.find(address);
    // Throws a copy and leaves the entry in place, so repeated tries fail in the same way. A set
    // failure also wins over a file served at that address.
    if (error != errors.end()) throw error->second;
    if (out_of_memory.count(address) != 0) throw std::bad_alloc();
    const auto file = files.find(address);
    // An address nobody set up is a permanent failure, which is not tried again.
    if (file == files.end()) throw DownloadError(address + ": the server answered 404", false);
    RemoteFile remote;
    // Read from disk on each request, so rewriting a served file changes its size, and with it the
    // ETag, without touching the map.
    remote.size = static_cast<std::int64_t>(std::filesystem::file_size(file->second.path));
    remote.date = file->second.date;
    // Without validators, the caller has just the size and the date to go by.
    if (file->second.validators) {
      remote.last_modified = http_date(file->second.date);
      // Size and date together: 512 bytes dated 86400 gives "512-86400", quotes included. A change
      // to either makes a new ETag.
      remote.etag = "\"" + std::to_string(remote.size) + "-" + std::to_string(remote.date) + "\"";
    }
    return remote;
  }
};

constexpr std::time_t kSunday = 1797130800;  // 2026-12-13 03:00 UTC
constexpr std::time_t kDay = 86400;

class UpdateTest : public testing::ImportTest {
 protected:
  // sources_ and server_ are declared at the end of the class but have their initial values before
  // this body runs, so the addresses can serve as map keys here.
  UpdateTest() {
    make_zip(scratch("full.zip"), {{"HD.dat", testdata("HD.dat")},
                                   {"AM.dat", testdata("AM.dat")},
                                   {"EN.dat", testdata("EN.dat")}});
    make_zip(scratch("canada.zip"), {{"amateur_delim.txt", testdata("amateur_delim.txt")}});
    make_zip(scratch("postal.zip"), {{"US.txt", testdata("US.txt")}});
    write("empty.dat", "");
    // A daily file without changes still holds its three members, each of them empty.
    make_zip(scratch("no_change.zip"), {{"HD.dat", scratch("empty.dat")},
                                        {"AM.dat", scratch("empty.dat")},
                                        {"EN.dat", scratch("empty.dat")}});
    server_.files[sources_.uls] = {scratch("full.zip"), kSunday};
    // Dates run from seven days before the full file (sun, day 0) to one day before it (sat, day
    // 6). None is newer, so a first update has no daily file to apply.
    for (int day = 0; day < 7; ++day) {
      server_.files[daily(kDailyFileDays[day])] = {scratch("no_change.zip"),
                                                   kSunday - (7 - day) * kDay};
    }
    server_.files[sources_.canada] = {scratch("canada.zip"), kSunday};
    server_.files[sources_.postal] = {scratch("postal.zip"), kSunday};
  }

  std::string daily(std::string_view day) const {
    return address_in(sources_.uls_daily, "l_am_" + std::string(day) + ".zip");
  }

  void write(const std::string& name, const std::string& bytes) {
    // The stream is a temporary, closed at the end of the statement, so the bytes are on disk
    // before make_zip or the server reads them.
    std::ofstream(scratch(name), std::ios::binary | std::ios::trunc) << bytes;
  }

  // Runs an update; `summary_` and `errors_` get what it wrote.
  bool update() { return update_through(server_); }

  // Runs an update that fetches through `downloader`.
  bool update_through(Downloader& downloader) {
    summary_.clear();
    errors_.clear();
    server_.log.clear();
    const UpdateOutput output{[this](std::string_view text) { summary_ += text; },
                              [this](std::string_view text) { errors_ += text; }, false};
    // The clock is fixed ten days after the full file, so a date taken from it by mistake would
    // differ from the server's.
    return update_sources(
        *db_, downloader, sources_, 20261224, [] { return kSunday + 10 * kDay; }, output);
  }

  std::size_t fetched() const {
    std::size_t n = 0;
    // Each search starts one past the last match. HEAD requests and 304 answers do not end in 200
    // and are not counted.
    for (std::size_t at = server_.log.find(" 200\n"); at != std::string::npos;
         at = server_.log.find(" 200\n", at + 1)) {
      ++n;
    }
    return n;
  }

  // The names in the scratch directory, the database's folder included.
  std::vector<std::string> scratch_files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path())) {
      names.push_back(entry.path().lexically_relative(dir_.path()).string());
    }
    // A directory iterator gives names in no fixed order; sorting makes two listings comparable.
    std::sort(names.begin(), names.end());
    return names;
  }

  UpdateSources sources_ = sources_in("https://mirror.example/files");
  FakeServer server_;
  std::string summary_;
  std::string errors_;
};

TEST_F(UpdateTest, FetchesEachSourceOnceThenNothing) {
  ASSERT_TRUE(update()) << errors_;
  EXPECT_EQ("", errors_);
  EXPECT_EQ(0u, summary_.find("update uls: fetched l_amat.zip (")) << summary_;
  EXPECT_NE(std::string::npos, summary_.find("\nupdate canada: fetched amateur_delim.zip ("));
  EXPECT_NE(std::string::npos, summary_.find("\nupdate postal: fetched US.zip ("));
  // Three fetches, one for each source: the seven daily files are older than the full file and are
  // left alone.
  EXPECT_EQ(3u, fetched()) << server_.log;
  EXPECT_TRUE(db_->find_station("K9AAA"));
  EXPECT_TRUE(db_->find_station("VE9AAA"));
  EXPECT_TRUE(db_->find_place_name("01101"));
  const auto note = db_->download_record("l_amat.zip");
  ASSERT_TRUE(note);
  // The note keeps the server's date, not the clock's, which is ten days later.
  EXPECT_EQ(kSunday, note->date);

  // The second run sends the noted validators, and each source is answered with 304.
  ASSERT_TRUE(update()) << errors_;
  EXPECT_EQ("update uls: unchanged\nupdate canada: unchanged\nupdate postal: unchanged\n",
            summary_);
  EXPECT_EQ(0u, fetched()) << server_.log;
}

TEST_F(UpdateTest, FailedSourceKeepsItsDataAndTheOthersGoOn) {
  server_.errors.emplace(sources_.canada,
                         DownloadError(sources_.canada + ": Could not connect", true));
  EXPECT_FALSE(update());
  EXPECT_EQ("callsignd: update canada: " + sources_.canada +
                ": Could not connect; its data are as they were\n",
            errors_);
  // Neither rows nor a note remain from the failed source. A note without its data would make the
  // next run take the source for unchanged.
  EXPECT_EQ(0, db_->count(Source::kCanada));
  EXPECT_FALSE(db_->download_record("amateur_delim.zip"));
  EXPECT_TRUE(db_->find_station("K9AAA"));
  EXPECT_TRUE(db_->find_place_name("01101"));

  // With the failure lifted, canada is fetched while uls, already in, is unchanged: the sources
  // commit separately.
  server_.errors.clear();
  ASSERT_TRUE(update()) << errors_;
  EXPECT_EQ(0u, summary_.find("update uls: unchanged\nupdate canada: fetched amateur_delim.zip"))
      << summary_;
  EXPECT_TRUE(db_->find_station("VE9AAA"));
}

// A transient failure is fetched again after a pause of 3 and then 6
// seconds, the update's own retries, before the source gives up.
TEST_F(UpdateTest, TransientFailureIsTriedAgainAfterLongerPauses) {
  // A good run first, so that there are data and a note for the failing run to preserve.
  ASSERT_TRUE(update());
  const std::optional<Database::DownloadRecord> known = db_->download_record("l_amat.zip");
  server_.errors.emplace(sources_.uls, DownloadError(sources_.uls + ": transfer closed", true));
  std::vector<std::chrono::seconds> pauses;
  // The pause function records its argument instead of sleeping, so the test takes no real time.
  RetryingDownloader retrying(server_,
                              [&](std::chrono::seconds pause) { pauses.push_back(pause); });
  EXPECT_FALSE(update_through(retrying));
  // Two pauses mean three tries; no pause follows the last one.
  EXPECT_EQ((std::vector<std::chrono::seconds>{std::chrono::seconds(3), std::chrono::seconds(6)}),
            pauses);
  EXPECT_EQ(
      "callsignd: update uls: " + sources_.uls + ": transfer closed; its data are as they were\n",
      errors_);
  ASSERT_TRUE(db_->download_record("l_amat.zip"));
  // The old ETag has to stay with the old rows. Were the new one noted, the next update would skip
  // a file that was never imported.
  EXPECT_EQ(known->etag, db_->download_record("l_amat.zip")->etag);
  EXPECT_TRUE(db_->find_station("K9AAA"));
}

TEST_F(UpdateTest, SourceThatRunsOutOfMemorySaysSo) {
  // The fake throws std::bad_alloc here, not a DownloadError, so this covers a failure from
  // outside the downloader's own error type.
  server_.out_of_memory.insert(sources_.canada);
  EXPECT_FALSE(update());
  EXPECT_EQ("callsignd: update canada: out of memory; its data are as they were\n", errors_);
  EXPECT_TRUE(db_->find_station("K9AAA"));
}

TEST_F(UpdateTest, FileThatIsNotAWholeZipArchiveIsRefusedAndRemoved) {
  ASSERT_TRUE(update());
  // Listed after a good run, so the database and its kept files are in it and an extra name can
  // only come from the failed run.
  const std::vector<std::string> before = scratch_files();
  const auto rows = testing::all_rows(*db_, "places");
  // Starts with the signature of a zip entry but has no directory at its end, so a look at the
  // first bytes would not be enough to refuse it.
  write("postal.zip", "PK\x03\x04 cut short");
  server_.files[sources_.postal].date += kDay;
  EXPECT_FALSE(update());
  EXPECT_EQ("callsignd: update postal: " + sources_.postal +
                ": not a whole zip archive (cut short, or another file); its data are as they "
                "were\n",
            errors_);
  EXPECT_EQ(rows, testing::all_rows(*db_, "places"));
  EXPECT_EQ(before, scratch_files()) << "the temporary file is removed";
}

TEST_F(UpdateTest, ServerWithoutValidatorsIsAskedForTheSize) {
  server_.files[sources_.postal].validators = false;
  ASSERT_TRUE(update());
  // The size is the same as noted, so a HEAD settles it. The log was cleared at the start of this
  // run, so the first run's GET is not in it.
  ASSERT_TRUE(update());
  EXPECT_NE(std::string::npos, server_.log.find("HEAD US.zip\n")) << server_.log;
  EXPECT_EQ(std::string::npos, server_.log.find("GET US.zip")) << server_.log;
  // The second member makes the archive larger while US.txt stays the same. The date is not
  // changed, so the size alone has to trigger the fetch.
  make_zip(scratch("postal.zip"),
           {{"US.txt", testdata("US.txt")}, {"readme.txt", testdata("US.txt")}});
  ASSERT_TRUE(update());
  EXPECT_NE(std::string::npos, server_.log.find("HEAD US.zip\nGET US.zip 200\n")) << server_.log;
  EXPECT_NE(std::string::npos, summary_.find("update postal: fetched US.zip")) << summary_;
}

TEST_F(UpdateTest, ServerThatIgnoresTheConditionsSendsTheSameFileAgain) {
  ASSERT_TRUE(update());
  // The files now arrive whole with status 200, yet the summary must still say unchanged: the
  // update has to notice that it was sent the file it already had.
  server_.ignores_conditions = true;
  ASSERT_TRUE(update());
  EXPECT_EQ("update uls: unchanged\nupdate canada: unchanged\nupdate postal: unchanged\n",
            summary_);
}

TEST_F(UpdateTest, DailyFilesAfterTheFullFileAreAppliedOverIt) {
  ASSERT_TRUE(update());
  EXPECT_EQ(std::string::npos, server_.log.find("GET l_am_")) << "older than the full file";
  // Monday's file cancels K9AAA.
  write("HD.dat", "HD|1000001|||K9AAA|C|HA|01/15/2020|01/15/2030|\r\n");
  make_zip(scratch("monday.zip"), {{"HD.dat", scratch("HD.dat")},
                                   {"AM.dat", scratch("empty.dat")},
                                   {"EN.dat", scratch("empty.dat")}});
  // One day after the full file, which makes Monday's the single daily file newer than it.
  server_.files[daily("mon")] = {scratch("monday.zip"), kSunday + kDay};
  ASSERT_TRUE(update()) << errors_;
  EXPECT_EQ(0u, summary_.find("update uls: fetched l_am_mon.zip (")) << summary_;
  // The full file is not sent again; the kept copy serves as the base for Monday's changes.
  EXPECT_NE(std::string::npos, server_.log.find("GET l_amat.zip 304\n")) << server_.log;
  EXPECT_FALSE(db_->find_station("K9AAA"));
  // Monday's file does not mention K9BBB, so its presence shows that the full file's other
  // stations survive.
  EXPECT_TRUE(db_->find_station("K9BBB"));
  EXPECT_TRUE(std::filesystem::exists(kept_files_folder(db_->path()) + "/l_am_mon.zip"));

  // A kept file that is not the one noted is not used: the full file is
  // fetched whole, and Monday's applied again over it.
  std::filesystem::remove(kept_files_folder(db_->path()) + "/l_amat.zip");
  ASSERT_TRUE(update()) << errors_;
  // With the kept copy gone, a 304 would leave nothing to import from, so the request must go out
  // without conditions. Monday's kept file is still good and gets its 304.
  EXPECT_NE(std::string::npos, server_.log.find("GET l_amat.zip 200\n")) << server_.log;
  EXPECT_NE(std::string::npos, server_.log.find("GET l_am_mon.zip 304\n")) << server_.log;
  EXPECT_FALSE(db_->find_station("K9AAA"));

  // The next full file holds Monday's changes; the daily file is dropped.
  server_.files[sources_.uls].date = kSunday + 7 * kDay;
  // Dated six days after Monday's file, so the new full file replaces both the old one and the
  // daily changes.
  ASSERT_TRUE(update()) << errors_;
  // The served bytes are still full.zip, where K9AAA is active. Had Monday's file been applied
  // again, the station would be missing.
  EXPECT_TRUE(db_->find_station("K9AAA")) << "the new full file has it active";
  // The note and the kept file go together, so a later update does not find one without the other.
  EXPECT_FALSE(db_->download_record("l_am_mon.zip"));
  EXPECT_FALSE(std::filesystem::exists(kept_files_folder(db_->path()) + "/l_am_mon.zip"));
}

}  // namespace
}  // namespace callsignd
