// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// One source after the other; each fetches its files (nothing when they are
// unchanged), then imports them with a step run inside the import's
// transaction that keeps what was fetched (the validators, and the status's
// note, and each file's SHA-256 digest), so the data and the notes change
// together or not at all. A US file the import used is kept in DB.uls once
// the import has committed; a kept file whose digest is not the one noted
// (a crash between the commit and the keeping, a file changed on the disk)
// is not used, and fetched again whole.

#include "callsignd/update.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "callsignd/canada_import.h"
#include "callsignd/dates.h"
#include "callsignd/download_progress.h"
#include "callsignd/file_digest.h"
#include "callsignd/import_note.h"
#include "callsignd/import_progress.h"
#include "callsignd/input_files.h"
#include "callsignd/postal_import.h"
#include "callsignd/service_log.h"
#include "callsignd/temporary_download.h"
#include "callsignd/uls_import.h"
#include "common/numbers.h"

namespace callsignd {
namespace {

constexpr std::string_view kUlsFile = "l_amat.zip";

// A file fetched in this update, in its temporary file, with the digest
// of its bytes.
struct Fetched {
  std::string name;
  RemoteFile remote;
  std::unique_ptr<TemporaryDownload> file;
  std::string sha256;
};

Database::DownloadRecord record_of(const Fetched& fetched) {
  const RemoteFile& remote = fetched.remote;
  return {remote.etag, remote.last_modified, remote.size, remote.date, fetched.sha256};
}

RemoteFile remote_of(const Database::DownloadRecord& record) {
  return {record.etag, record.last_modified, record.size, record.date};
}

// `text` with every `from` replaced by `to`.
std::string replaced(std::string text, const std::string& from, std::string_view to) {
  if (from.empty()) return text;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

std::string summary_line(Source source, const std::vector<std::string>& fetched,
                         std::uint64_t bytes, const ImportSummary& summary) {
  std::string names;
  for (const std::string& name : fetched) names += (names.empty() ? "" : ", ") + name;
  return "update " + std::string(source_name(source)) + ": fetched " + names + " (" +
         group_digits(bytes) + " bytes); " + group_digits(summary.records_read) +
         " records read, " + group_digits(summary.imported) + " imported, " +
         group_digits(summary.skipped_total()) + " skipped\n";
}

class Update {
 public:
  Update(Database& db, Downloader& downloader, const UpdateSources& sources, Day as_of,
         const std::function<std::time_t()>& now, const UpdateOutput& output)
      : db_(db),
        downloader_(downloader),
        sources_(sources),
        as_of_(as_of),
        now_(now),
        output_(output),
        progress_(output.terminal, output.error),
        import_progress_(output.terminal, output.error) {}

  bool run() {
    bool ok = run_source(Source::kUls, [this] { update_uls(); });
    ok = run_source(Source::kCanada, [this] { update_whole_file(Source::kCanada); }) && ok;
    ok = run_source(Source::kPostal, [this] { update_whole_file(Source::kPostal); }) && ok;
    return ok && kept_all_;
  }

 private:
  template <typename Step>
  bool run_source(Source source, Step step) {
    bytes_ = 0;
    try {
      step();
      return true;
    } catch (const std::exception& error) {
      progress_.finish();
      import_progress_.finish();
      std::string message(error_text(error));
      for (const auto& [path, name] : temporary_names_) message = replaced(message, path, name);
      output_.error("callsignd: update " + std::string(source_name(source)) + ": " + message +
                    "; its data are as they were\n");
      return false;
    }
  }

  // Fetches `name` from `address` unless it is what `known` describes:
  // by a conditional GET, or, when the server sent no validators, by a
  // HEAD whose size is the known one. Checked as a zip archive.
  std::optional<Fetched> fetch(std::string_view name, const std::string& address,
                               const std::optional<Database::DownloadRecord>& known) {
    const RemoteFile before = known ? remote_of(*known) : RemoteFile{};
    const bool validators = !before.etag.empty() || !before.last_modified.empty();
    if (known && !validators && before.size >= 0) {
      const RemoteFile now = downloader_.head(address);
      if (now.etag.empty() && now.last_modified.empty() && now.size == before.size) {
        return std::nullopt;
      }
    }
    Fetched fetched{
        std::string(name), {}, std::make_unique<TemporaryDownload>(db_.path(), name), {}};
    temporary_names_.emplace_back(fetched.file->path(), std::string(name));
    progress_.start(name);
    std::optional<RemoteFile> got = downloader_.get(
        address, before, fetched.file->path(),
        [this](std::uint64_t done, std::int64_t total) { progress_.update(done, total); });
    progress_.finish();
    if (!got) return std::nullopt;
    // A server that ignores the conditions sends the same file again.
    if (validators && got->etag == before.etag && got->last_modified == before.last_modified &&
        got->size == before.size) {
      return std::nullopt;
    }
    // A date later than the clock (a server's clock run wild) is now: taken
    // as it is, it would make every later file look older.
    const std::time_t clock = now_();
    if (got->date == 0 || got->date > clock) got->date = clock;
    fetched.remote = *got;
    try {
      check_zip_archive(fetched.file->path());
    } catch (const ImportError&) {
      throw ImportError(address + ": not a whole zip archive (cut short, or another file)");
    }
    std::optional<std::string> digest = file_sha256(fetched.file->path());
    if (!digest) throw DownloadError("cannot read " + fetched.file->path(), false);
    fetched.sha256 = std::move(*digest);
    bytes_ += static_cast<std::uint64_t>(std::max<std::int64_t>(got->size, 0));
    return fetched;
  }

  std::string kept_path(std::string_view name) const {
    return kept_files_folder(db_.path()) + "/" + std::string(name);
  }

  // The kept files' folder, when it is there, must be a folder of this
  // user's: not a link, not another user's, which could hand the update
  // files of their making.
  void check_kept_folder() const {
    const std::string folder = kept_files_folder(db_.path());
    struct stat st;
    if (::lstat(folder.c_str(), &st) != 0) {
      if (errno == ENOENT) return;
      throw DownloadError("cannot read " + folder + ": " + std::strerror(errno), false);
    }
    if (!S_ISDIR(st.st_mode)) {
      throw DownloadError(folder + " is not a folder (a link, or a file), so it is not used",
                          false);
    }
    if (st.st_uid != ::geteuid()) {
      throw DownloadError(folder + " belongs to another user, so it is not used", false);
    }
  }

  // Makes the kept files' folder, or checks the one there.
  void make_kept_folder() const {
    const std::string folder = kept_files_folder(db_.path());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
      throw DownloadError("cannot create " + folder + ": " + std::strerror(errno), false);
    }
    check_kept_folder();
  }

  // What the database notes of a kept US file, when that file is there
  // with the digest noted. A file there with another digest (changed on
  // the disk, or left by a crash between the commit and the keeping) is
  // not used, and said so: the update fetches it anew.
  std::optional<Database::DownloadRecord> kept_record(std::string_view name) {
    const std::optional<Database::DownloadRecord> record = db_.download_record(name);
    if (!record) return std::nullopt;
    const std::optional<std::string> digest = file_sha256(kept_path(name));
    if (!digest) return std::nullopt;
    if (*digest != record->sha256) {
      const char* why = record->sha256.empty() ? "was kept before its digest was noted"
                                               : "is not the file its data came from (another "
                                                 "SHA-256 digest)";
      output_.error("callsignd: update uls: the kept " + std::string(name) + " " + why +
                    "; it is fetched anew\n");
      return std::nullopt;
    }
    return record;
  }

  // A daily file the import applies: fetched now, or kept from before.
  struct Change {
    std::string name;
    std::time_t date;
    std::optional<Fetched> fetched;
  };

  void update_uls() {
    check_kept_folder();
    std::optional<Database::DownloadRecord> full_known = kept_record(kUlsFile);
    std::optional<Fetched> full = fetch(kUlsFile, sources_.uls, full_known);
    const std::time_t full_date = full ? full->remote.date : full_known->date;
    bool changed = full.has_value();
    std::vector<Change> changes;
    for (const std::string_view day : kDailyFileDays) {
      const std::string name = "l_am_" + std::string(day) + ".zip";
      std::optional<Change> change = daily_file(name, full_date, changed);
      if (change) changes.push_back(std::move(*change));
    }
    if (!changed) {
      output_.summary("update uls: unchanged\n");
      return;
    }
    std::stable_sort(changes.begin(), changes.end(),
                     [](const Change& a, const Change& b) { return a.date < b.date; });
    import_uls(full, changes);
  }

  // The daily file `name` when it is newer than the full file (of
  // `full_date`); `changed` is set when the import must run again for it.
  // A daily file that is not there (the day the site has none, a mirror of
  // the full file alone) changes nothing: one applied before stays applied
  // as kept.
  std::optional<Change> daily_file(const std::string& name, std::time_t full_date, bool& changed) {
    const std::string address = address_in(sources_.uls_daily, name);
    const std::optional<Database::DownloadRecord> known = kept_record(name);
    if (known && known->date > full_date) {
      std::optional<Fetched> fetched;
      try {
        fetched = fetch(name, address, known);
      } catch (const DownloadError& error) {
        if (!error.missing()) throw;
      }
      if (!fetched) return Change{name, known->date, std::nullopt};
      changed = true;
      if (fetched->remote.date <= full_date) return std::nullopt;
      return Change{name, fetched->remote.date, std::move(fetched)};
    }
    if (db_.download_record(name)) changed = true;  // applied before, no longer
    try {
      const RemoteFile now = downloader_.head(address);
      if (now.date != 0 && now.date <= full_date) return std::nullopt;
      std::optional<Fetched> fetched = fetch(name, address, std::nullopt);
      if (!fetched || fetched->remote.date <= full_date) return std::nullopt;
      changed = true;
      return Change{name, fetched->remote.date, std::move(fetched)};
    } catch (const DownloadError& error) {
      if (!error.missing()) throw;
      return std::nullopt;
    }
  }

  void import_uls(std::optional<Fetched>& full, std::vector<Change>& changes) {
    make_kept_folder();
    const std::string full_path = full ? full->file->path() : kept_path(kUlsFile);
    std::vector<std::string> change_paths;
    std::vector<std::string> fetched_names;
    if (full) fetched_names.push_back(full->name);
    std::time_t newest = full ? full->remote.date : db_.download_record(kUlsFile)->date;
    for (const Change& change : changes) {
      change_paths.push_back(change.fetched ? change.fetched->file->path()
                                            : kept_path(change.name));
      if (change.fetched) fetched_names.push_back(change.name);
      newest = std::max(newest, change.date);
    }
    Database::ImportRecord note;
    note.files = std::string(kUlsFile);
    for (const Change& change : changes) note.files += " " + change.name;
    note.files_date = utc_text(newest);
    db_.run_before_commit([&] {
      if (full) db_.record_download(kUlsFile, record_of(*full));
      for (const std::string_view day : kDailyFileDays) {
        const std::string name = "l_am_" + std::string(day) + ".zip";
        const auto change = std::find_if(changes.begin(), changes.end(),
                                         [&](const Change& c) { return c.name == name; });
        if (change == changes.end()) {
          db_.forget_download(name);
        } else if (change->fetched) {
          db_.record_download(name, record_of(*change->fetched));
        }
      }
    });
    const ImportSummary summary =
        import_uls_with_changes(db_, full_path, change_paths, as_of_, import_progress_);
    keep_uls_files(full, changes);
    record_note(Source::kUls, note, summary);
    output_.summary(summary_line(Source::kUls, fetched_names, bytes_, summary));
  }

  // After the commit: the files the import used are kept for the next
  // daily file, the daily files it no longer applies removed.
  // A file that cannot be kept is fetched whole at the next update; the
  // data are in all the same, and the update ends with status 1.
  void keep_uls_files(std::optional<Fetched>& full, std::vector<Change>& changes) noexcept {
    try {
      keep_files(full, changes);
    } catch (const std::exception& error) {
      output_.error(std::string("callsignd: update uls: the data are in, but ") +
                    std::string(error_text(error)) + "; the next update fetches it again\n");
      kept_all_ = false;
    }
  }

  void keep_files(std::optional<Fetched>& full, std::vector<Change>& changes) {
    if (full) full->file->keep_as(kept_path(kUlsFile));
    for (const std::string_view day : kDailyFileDays) {
      const std::string name = "l_am_" + std::string(day) + ".zip";
      const auto change = std::find_if(changes.begin(), changes.end(),
                                       [&](const Change& c) { return c.name == name; });
      if (change == changes.end()) {
        ::unlink(kept_path(name).c_str());
      } else if (change->fetched) {
        change->fetched->file->keep_as(kept_path(name));
      }
    }
  }

  void update_whole_file(Source source) {
    const bool canada = source == Source::kCanada;
    const std::string name = canada ? "amateur_delim.zip" : "US.zip";
    const std::string& address = canada ? sources_.canada : sources_.postal;
    std::optional<Fetched> fetched = fetch(name, address, db_.download_record(name));
    if (!fetched) {
      output_.summary("update " + std::string(source_name(source)) + ": unchanged\n");
      return;
    }
    Database::ImportRecord note;
    note.files = name;
    note.files_date = utc_text(fetched->remote.date);
    db_.run_before_commit([&] { db_.record_download(name, record_of(*fetched)); });
    const std::string& path = fetched->file->path();
    const ImportSummary summary = canada ? import_canada(db_, path, import_progress_)
                                         : import_postal(db_, {path}, import_progress_);
    record_note(source, note, summary);
    output_.summary(summary_line(source, {name}, bytes_, summary));
  }

  // The status's note, once the data are in; a failure here costs only
  // the note, as for `callsignd import`.
  void record_note(Source source, const Database::ImportRecord& note,
                   const ImportSummary& summary) noexcept {
    record_import_note(
        db_, source, [&] { return note; }, now_(), summary, "update", output_.error);
  }

  Database& db_;
  Downloader& downloader_;
  const UpdateSources& sources_;
  Day as_of_;
  const std::function<std::time_t()>& now_;
  const UpdateOutput& output_;
  DownloadProgress progress_;
  ImportProgress import_progress_;
  std::uint64_t bytes_ = 0;
  bool kept_all_ = true;
  std::vector<std::pair<std::string, std::string>> temporary_names_;
};

}  // namespace

std::string kept_files_folder(const std::string& database_path) { return database_path + ".uls"; }

bool update_sources(Database& db, Downloader& downloader, const UpdateSources& sources, Day as_of,
                    const std::function<std::time_t()>& now, const UpdateOutput& output) {
  return Update(db, downloader, sources, as_of, now, output).run();
}

}  // namespace callsignd
