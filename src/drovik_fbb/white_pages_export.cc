// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "drovik_fbb/white_pages_export.h"

#include "common/execution_error.h"
#include "common/numbers.h"
#include "common/replacement_file.h"
#include "drovik_fbb/rebuild.h"
#include "drovik_fbb/server_log.h"
#include "drovik_fbb/white_pages.h"

namespace drovik_fbb {
namespace {

// Turns FBB's white pages into the builder's lookup file, with the checks done before the old one
// is touched. run_export_wp takes the lock it shares with the rebuild, asks for FBB's settings and
// hands the path of wp.sys to export_white_pages, which reads, parses and checks the records
// before it opens a replacement file. Errors of the file system and of the record reader become
// ExportFailure on the way, and run_export_wp puts that text in the log and on standard error.
std::string directory_of(const std::string& name) {
  const std::size_t separator = name.rfind('/');
  return separator == std::string::npos ? std::string() : name.substr(0, separator + 1);
}

std::string error_text(const common::ExecutionError& error) {
  return "execution error " + common::format_integer(error.code());
}

std::string count_text(std::size_t n) {
  return common::format_integer(static_cast<std::int64_t>(n));
}

}  // namespace

std::string white_pages_file(const common::FbbSetup& fbb) {
  // Tested first, since back() below needs a string that is not empty. A slash is added where it
  // is missing, so "/srv/fbb" and "/srv/fbb/" both give "/srv/fbb/wp/wp.sys".
  if (fbb.data_dir.empty()) {
    throw ExportFailure("FBB's settings (fbbgetconf -a) name no data directory");
  }
  std::string dir = fbb.data_dir;
  if (dir.back() != '/') dir += '/';
  return dir + "wp/wp.sys";
}

ExportCount export_white_pages(common::FileSystem& files, const std::string& source,
                               const std::string& target) {
  if (!files.exists(source)) {
    throw ExportFailure(source + " does not exist (FBB makes it at the first login)");
  }
  std::string bytes;
  try {
    // A file that changes at every read ends in the handler below too, as execution error 75.
    bytes = read_settled(files, source);
  } catch (const common::ExecutionError& error) {
    throw ExportFailure(source + " cannot be read (" + error_text(error) + ")");
  }
  WhitePages pages;
  try {
    pages = read_white_pages(bytes);
  } catch (const std::invalid_argument& why) {
    throw ExportFailure(source + ": " + why.what() + "; " + target + " is left as it was");
  }
  // An empty wp.sys, or one of killed records, reads without an error; without this check it would
  // replace a good export with an empty file.
  if (pages.stations.empty()) {
    throw ExportFailure(source + " holds no station with a home BBS; " + target +
                        " is left as it was");
  }
  try {
    // The new file lies beside the target because a rename cannot cross file systems:
    // "/srv/HLOOKUP.KX" goes through "/srv/WPEXPORT.NEW".
    common::ReplacementFile file(files, target, directory_of(target) + kExportTemporaryName);
    file.append(format_hlookup(pages.stations));
    file.replace();
  } catch (const common::ExecutionError& error) {
    throw ExportFailure(target + " cannot be written (" + error_text(error) +
                        "); it is left as it was");
  }
  return {source, pages.record_size, pages.stations.size(), pages.passed_over, pages.partial_bytes};
}

std::string describe(const ExportCount& count, const std::string& target) {
  return "Exported " + count_text(count.stations) + " stations from " + count.source + " to " +
         target + ", passed over " + count_text(count.passed_over) + " records (" +
         count_text(count.record_size) + " bytes a record).";
}

int run_export_wp(ServerPlatform& platform) {
  ServerLog log(platform.files, platform.clock);
  try {
    // One export or rebuild at a time: two would write the same new file.
    std::unique_ptr<common::FileLock> lock;
    // A throw means the lock file could not be made, a null result that another process holds it.
    // The lock is kept until the outer try block is left, so it covers the reading, the writing
    // and the log lines.
    try {
      lock = platform.files.try_lock_file(kRebuildLockName);
    } catch (const common::ExecutionError& error) {
      throw ExportFailure(std::string(kRebuildLockName) + " cannot be created (" +
                          error_text(error) + ")");
    }
    if (!lock) throw ExportFailure("another export or rebuild runs in this directory");
    const std::optional<common::FbbSetup> fbb = common::read_fbb_setup(platform.processes);
    if (!fbb) throw ExportFailure("FBB's settings cannot be read (fbbgetconf -a)");
    const ExportCount count = export_white_pages(platform.files, white_pages_file(*fbb));
    const std::string line = describe(count);
    log.write("export-wp: " + line);
    // The export still counts as a success; these bytes are no whole record and are not in
    // passed_over.
    if (count.partial_bytes > 0) {
      log.write("export-wp: a last record of " + count_text(count.partial_bytes) +
                " bytes that xfbbd was still writing was left for the next export");
    }
    platform.console.write_line(line);
    return 0;
  } catch (const ExportFailure& failure) {
    log.write(std::string("export-wp failed: ") + failure.what());
    platform.console.write_error_line(std::string("drovik-fbb: ") + failure.what());
    return 1;
  }
}

}  // namespace drovik_fbb
