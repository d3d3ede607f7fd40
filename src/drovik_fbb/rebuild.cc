// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "drovik_fbb/rebuild.h"

#include <memory>
#include <optional>
#include <vector>

#include "common/error_log.h"
#include "common/execution_error.h"
#include "common/numbers.h"
#include "drovik_fbb/error_records.h"
#include "drovik_fbb/reply_import.h"
#include "drovik_fbb/server_log.h"
#include "drovik_fbb/sysop_notice.h"
#include "drovik_fbb/white_pages_export.h"

namespace drovik_fbb {
namespace {

using Outcome = common::ProcessResult::Outcome;

// The builder's screen is long; the cause needs its end only.
constexpr std::size_t kBuilderLinesTold = 8;

// Whole seconds from 1 to 86400 are taken; unset, unparsable, zero or larger values quietly give
// the default. "86400" is used as it stands, while "86401" falls back to 3600 seconds.
std::chrono::seconds time_limit(const common::Environment& env) {
  const auto text = env.get("DROVIK_FBB_REBUILD_TIME_LIMIT");
  if (!text) return kDefaultRebuildTimeLimit;
  const auto seconds = common::parse_unsigned(*text);
  if (!seconds || *seconds == 0 || *seconds > 86400) return kDefaultRebuildTimeLimit;
  return std::chrono::seconds(*seconds);
}

// The lines of a file, counted by their LF ends.
std::uint64_t count_lines(common::FileSystem& files, const std::string& name) {
  // Reading in blocks of 65536 bytes keeps memory use fixed however large the file is. Only LF
  // bytes count, so a last line without one is left out. A file that cannot be opened throws,
  // which run() catches.
  const std::unique_ptr<common::ReadableFile> file = files.open_read(name);
  std::string block(std::size_t{1} << 16, '\0');
  std::uint64_t lines = 0;
  while (const std::size_t got = file->read(block.data(), block.size())) {
    for (std::size_t i = 0; i < got; ++i) lines += block[i] == '\n';
  }
  return lines;
}

std::string text_of(std::uint64_t n) { return common::format_integer(n); }

// One rebuild, used for a single run(). The order is check, lock, keep the old file, export,
// build, drop the kept file, count. Every failure run() detects leaves through fail(), which first
// puts the old lookup file back if one was kept, so a new step that can fail should return through
// it too.
class Rebuild {
 public:
  explicit Rebuild(ServerPlatform& platform)
      : platform_(platform), files_(platform.files), log_(platform.files, platform.clock) {}

  int run() {
    log_.write("rebuild: started in " + platform_.server_dir);
    // Held in a member because fail() also needs it, for the sysop's call, the import file and the
    // reply address.
    report_ = platform_.check_setup();
    if (!report_.config || report_.config->lookup_path.empty()) {
      return fail({"DROVIK.CFG cannot be read in " + platform_.server_dir +
                   ": it names the lookup file to build."});
    }
    lookup_ = report_.config->lookup_path;
    std::unique_ptr<common::FileLock> lock;
    try {
      // The lock is declared outside the try block so that it lasts until run() returns. It thus
      // covers the export, the build and also the restoring done by fail().
      lock = files_.try_lock_file(kRebuildLockName);
    } catch (const common::ExecutionError& error) {
      return fail({std::string(kRebuildLockName) + " cannot be created (execution error " +
                   text_of(static_cast<std::uint64_t>(error.code())) + ")."});
    }
    // This comes before anything is renamed or exported. As saved_ is still false here, fail()
    // does not touch the WPLOOKUP.OLD that the other run may depend on.
    if (!lock) return fail({"Another export or rebuild runs in " + platform_.server_dir + "."});

    if (!report_.fbb) return fail({"FBB's settings cannot be read (fbbgetconf -a)."});
    // Only a lookup file of the export's own name is overwritten by the export. With any other
    // name the old file stays untouched until the builder replaces it, and nothing needs keeping
    // aside.
    const bool builds_over_export = lookup_ == kExportName;
    if (builds_over_export && !keep_old_lookup()) {
      return fail({std::string(kExportName) + " cannot be kept aside as " + kSavedLookupName +
                   " for the build."});
    }
    ExportCount exported;
    try {
      // Must follow keep_old_lookup(): once the export is written, the old content survives only
      // under the saved name.
      exported = export_white_pages(files_, white_pages_file(*report_.fbb));
    } catch (const ExportFailure& failure) {
      return fail({std::string("The export failed: ") + failure.what() + "."});
    }
    log_.write("rebuild: " + describe(exported));

    // An empty cause means success. The saved file may be dropped only after this test, since
    // fail() needs it to restore from.
    const std::vector<std::string> cause = build();
    if (!cause.empty()) return fail(cause);
    if (builds_over_export) drop_saved_lookup();
    // The builder has put the new file in place: a name this program
    // cannot open as the builder does (a DOS path) costs only the count.
    std::string records = "the records of the new lookup file not counted";
    try {
      records = text_of(count_lines(files_, lookup_)) + " records in the new lookup file";
    } catch (const common::ExecutionError&) {
      log_.write("rebuild: " + lookup_ + " cannot be opened to count its records");
    }
    const std::string summary = "Rebuilt " + lookup_ + ": " + text_of(exported.stations) +
                                " stations exported from " + exported.source + ", " + records + ".";
    log_.write("rebuild: " + summary);
    platform_.console.write_line(summary);
    return 0;
  }

 private:
  // The builder, its keys through a pipe as from cron. The cause of a
  // failure, or nothing.
  std::vector<std::string> build() {
    // Taken before the builder starts, so that only what it adds to the error log is blamed on
    // this run. A missing log counts as size 0, which makes a log created during the run new as a
    // whole.
    const std::uint64_t error_log_size = files_.file_size(common::kErrorLogName).value_or(0);
    const std::chrono::seconds limit = time_limit(platform_.env);
    const std::string keys = builder_keys(lookup_);
    log_.write("rebuild: running " + platform_.corvane_program + " for " + lookup_);
    // The keys and the program path go in as the shell's $1 and $2, not pasted into the script
    // text, so blanks or quotes in them are not interpreted. "sh" only fills $0. The pipeline's
    // status is that of its last command, the builder, and not that of printf.
    const common::ProcessResult result =
        platform_.processes.run({"/bin/sh", "-c", "printf '%s' \"$1\" | exec \"$2\"", "sh", keys,
                                 platform_.corvane_program},
                                limit);
    const std::vector<std::string> screen = lines_of(result.output);
    const std::vector<std::string> records = new_error_records(files_, error_log_size);
    std::vector<std::string> cause;
    switch (result.outcome) {
      case Outcome::kExited:
        // Exit status 0 is not enough: a new record in the error log makes the build a failure.
        // The cause then reads "exit status 0", followed by the record that explains it.
        if (result.status == 0 && records.empty()) break;
        // The shell's own status for a command it cannot find, so the builder never ran.
        if (result.status == 127) {
          cause.push_back("The builder (" + platform_.corvane_program + ") could not be started.");
          break;
        }
        cause.push_back("The builder ended with exit status " +
                        text_of(static_cast<std::uint64_t>(result.status)) + ".");
        break;
      case Outcome::kTimedOut:
        cause.push_back("The builder did not finish within " +
                        text_of(static_cast<std::uint64_t>(limit.count())) +
                        " seconds and was stopped (DROVIK_FBB_REBUILD_TIME_LIMIT).");
        break;
      case Outcome::kSignalled:
        cause.push_back("The builder was ended by signal " +
                        text_of(static_cast<std::uint64_t>(result.status)) + ".");
        break;
      case Outcome::kNotStarted:
        cause.push_back("/bin/sh could not be started to run the builder.");
        break;
    }
    // The log gets the whole screen, on success as well, and before the early return below. The
    // cause gets only the end of it.
    for (const std::string& line : screen) log_.write("  corvane: " + line);
    if (cause.empty()) return cause;
    if (!records.empty()) {
      cause.push_back("Its record in ERROR.LOG:");
      for (const std::string& line : records) cause.push_back("  " + line);
    }
    std::vector<std::string> shown;
    for (const std::string& line : screen) {
      // Lines that are empty or all blanks are dropped before the last lines are picked, so they
      // do not use up the few that are told.
      if (line.find_first_not_of(' ') != std::string::npos) shown.push_back(line);
    }
    if (!shown.empty()) {
      cause.push_back("The end of what it wrote:");
      const std::size_t from =
          shown.size() > kBuilderLinesTold ? shown.size() - kBuilderLinesTold : 0;
      for (std::size_t i = from; i < shown.size(); ++i) cause.push_back("  " + shown[i]);
    }
    return cause;
  }

  // A second name for the old lookup file, which the export replaces.
  bool keep_old_lookup() {
    try {
      // A saved file left from before is cleared first, so the name is free for the link or copy.
      if (files_.exists(kSavedLookupName)) files_.remove(kSavedLookupName);
      // Without an old lookup file there is nothing to protect. saved_ stays false, and the later
      // drop and restore do nothing.
      if (!files_.exists(lookup_)) return true;
      common::link_or_copy(files_, lookup_, kSavedLookupName);
      saved_ = true;
      return true;
    } catch (const common::ExecutionError&) {
      return false;
    }
  }

  // A saved file that cannot be removed is only logged, since the new lookup file is already in
  // place. The next run that keeps a file aside clears it.
  void drop_saved_lookup() {
    if (!saved_) return;
    try {
      files_.remove(kSavedLookupName);
    } catch (const common::ExecutionError&) {
      log_.write("rebuild: " + std::string(kSavedLookupName) + " could not be removed");
    }
    saved_ = false;
  }

  // The old lookup file back under its name, where the export replaced it.
  std::string restore_old_lookup() {
    if (!saved_) return "";
    try {
      // The rename replaces the export lying under the lookup name. If it fails, saved_ stays true
      // and the message tells the sysop where the old file is.
      files_.rename(kSavedLookupName, lookup_);
      saved_ = false;
      return "The old " + lookup_ + " was put back.";
    } catch (const common::ExecutionError&) {
      return "The old " + lookup_ + " could not be put back: it is in " + kSavedLookupName + ".";
    }
  }

  // Takes its own copy of the cause, because the outcome of the restore is added to it before it
  // is logged, printed and mailed. Returns 1 in each case, so callers can return its result
  // directly.
  int fail(std::vector<std::string> cause) {
    if (const std::string restored = restore_old_lookup(); !restored.empty()) {
      cause.push_back(restored);
    }
    for (const std::string& line : cause) {
      log_.write("rebuild failed: " + line);
      platform_.console.write_error_line("drovik-fbb: " + line);
    }
    // Failures can come before FBB's settings are known. Without a sysop or an import file there
    // is no way to send the notice, and the log and console must do.
    if (!report_.fbb || report_.fbb->sysop.empty() || report_.fbb->import_file.empty()) {
      log_.write(
          "rebuild: the sysop could not be told: FBB's settings name no sysop or import "
          "file");
      return 1;
    }
    Notice notice;
    notice.sysop = report_.fbb->sysop;
    notice.from = report_.config ? report_.config->reply_from : "";
    // lookup_ is still empty when DROVIK.CFG could not be read, so the notice needs a general
    // wording.
    const std::string lookup = lookup_.empty() ? std::string("the lookup file") : lookup_;
    notice.subject = "drovik-fbb: the rebuild of " + lookup + " failed";
    notice.lines = {"The rebuild of " + lookup + " in " + platform_.server_dir + " failed.", ""};
    notice.lines.insert(notice.lines.end(), cause.begin(), cause.end());
    notice.lines.push_back("");
    notice.lines.push_back("The lookup file the request server reads is left as it was.");
    notice.lines.push_back("drovik-fbb --rebuild in " + platform_.server_dir +
                           " runs it again once mended.");
    notice.lines.push_back("The log: " + platform_.server_dir + "/" + kServerLogName);
    tell_sysop(files_, report_.fbb->import_file, notice, log_, "rebuild: ");
    return 1;
  }

  ServerPlatform& platform_;
  common::FileSystem& files_;
  ServerLog log_;
  drovik::SetupReport report_;
  std::string lookup_;
  // True only while WPLOOKUP.OLD holds the old lookup file of this run; it decides whether drop
  // and restore act.
  bool saved_ = false;
};

}  // namespace

std::string builder_keys(const std::string& lookup_path) {
  // The names are compared exactly, so the upper-casing asked for in the header matters. H and Y
  // are sent without a line end, while a typed name needs one: "OTHER.DAT" gives "SOTHER.DAT" and
  // an LF.
  if (lookup_path == "HLOOKUP.KX") return "H";
  if (lookup_path == "HLOOKUP.YP") return "Y";
  return "S" + lookup_path + "\n";
}

int run_rebuild(ServerPlatform& platform) { return Rebuild(platform).run(); }

}  // namespace drovik_fbb
