// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "drovik_fbb/hold_release.h"

#include <memory>

#include "common/byte_text.h"
#include "common/execution_error.h"
#include "common/numbers.h"
#include "drovik/hold_files.h"
#include "drovik/reply_files.h"
#include "drovik_fbb/reply_import.h"
#include "drovik_fbb/server_log.h"

namespace drovik_fbb {
namespace {

// The file in the directory that `wanted` names, whatever the case of its
// extension.
std::string name_in_directory(common::FileSystem& files, const std::string& wanted) {
  // Compares in upper case but returns the name as it is on disk: asked for 900.OUT with 900.out
  // present, it gives 900.out, which a file system that minds case can open. With no match the
  // wanted name comes back, and the caller's existence check deals with it.
  for (const drovik::HoldFile& held : drovik::list_hold_files(files)) {
    if (common::to_upper_ascii(held.name) == common::to_upper_ascii(wanted)) return held.name;
  }
  return wanted;
}

}  // namespace

// Goes from the cheap checks to the one step that changes files: the number, the import file's
// name, the lock, the hold file, then the import. Each failure before the import returns with the
// held replies untouched.
int release_held_replies(ServerPlatform& platform, const std::string& which) {
  const std::optional<std::string> wanted = drovik::hold_file_for(which);
  if (!wanted) {
    platform.console.write_error_line("drovik-fbb: " + which +
                                      " names no hold file (a number such as 900, for 900.OUT)"
                                      "; see drovik-fbb --help");
    return kExitUsage;
  }
  const drovik::SetupReport report = platform.check_setup();
  // Only the import file has to be known. Other set-up errors do not stop a release, since drovik
  // is not run here.
  if (!report.fbb || report.fbb->import_file.empty()) {
    platform.console.write_error_line(
        "drovik-fbb: FBB's settings cannot be read (fbbgetconf): the import file is not known. "
        "Nothing was released.");
    return kExitSetupFaulty;
  }
  const std::string& import_file = report.fbb->import_file;
  ServerLog log(platform.files, platform.clock);
  // Declared outside the try block so that the lock lives until the function returns and covers
  // the import as well.
  std::unique_ptr<common::FileLock> lock;
  try {
    lock = platform.files.lock_exclusive(".");
  } catch (const common::ExecutionError&) {
    platform.console.write_error_line(
        "drovik-fbb: the server directory cannot be locked. Nothing was released.");
    return kExitSetupFaulty;
  }
  const std::string hold_file = name_in_directory(platform.files, *wanted);
  // Looked up only after the lock is taken, so the answer still holds when the import starts.
  // Nothing waiting is no error and gives status 0.
  if (!platform.files.exists(hold_file)) {
    platform.console.write_line("No reply waits in " + hold_file + ".");
    return kExitAnswered;
  }
  // Derived from the name found on disk, so a torn rest is set aside under the same number as its
  // hold file.
  const std::string cut_file = drovik::cut_file_name(hold_file);
  try {
    const ImportCount count = import_replies(platform.files, hold_file, import_file, cut_file);
    const std::string done = "released " + common::format_integer(count.messages) + " replies, " +
                             common::format_integer(count.bytes) + " bytes, from " + hold_file +
                             " into " + import_file;
    log.write(done);
    platform.console.write_line("Released " + common::format_integer(count.messages) +
                                " replies (" + common::format_integer(count.bytes) +
                                " bytes) from " + hold_file + " into " + import_file + ".");
    // Reported apart from the released replies, because these bytes did not go to FBB and the
    // sysop has to look at them.
    if (count.cut_bytes > 0) {
      const std::string torn = "a torn reply of " + common::format_integer(count.cut_bytes) +
                               " bytes kept in " + cut_file;
      log.write(torn);
      platform.console.write_line("A torn reply of " + common::format_integer(count.cut_bytes) +
                                  " bytes was kept in " + cut_file + ".");
    }
    return kExitAnswered;
  } catch (const common::ExecutionError& error) {
    const std::string cause = "the replies stay in " + hold_file + ": " + import_file + " or " +
                              cut_file + " cannot be written (error " +
                              common::format_integer(error.code()) + ")";
    log.write("not released: " + cause);
    platform.console.write_error_line("drovik-fbb: " + cause + ".");
    return kExitSetupFaulty;
  }
}

}  // namespace drovik_fbb
