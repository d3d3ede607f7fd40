// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// stat(2) for the validators, read(2) and write(2) for the copy.

#include "callsignd/local_downloader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

#include "common/descriptor_io.h"
#include "common/numbers.h"

namespace callsignd {
namespace {

// Serves downloads whose source is a file on this machine. head and get both build a RemoteFile
// from stat data through describe, and get compares it with what the caller already holds before
// it hands the two descriptors to copy. System calls that fail end in fail, which turns errno into
// a DownloadError.
constexpr std::size_t kBlockSize = 1 << 20;

// A file that is not there will not come by trying again; a source file
// that is not there at all is a missing one.
[[noreturn]] void fail(const std::string& what, const std::string& path, int error) {
  const std::string message = what + " " + path + ": " + std::strerror(error);
  // The wording of `what` decides the kind of error: ENOENT on the destination, such as a
  // directory that does not exist, stays an ordinary failure. Callers must keep "cannot read" as
  // it stands.
  if (error == ENOENT && what == "cannot read") throw DownloadError::missing(message);
  throw DownloadError(message, false);
}

RemoteFile describe(const std::string& path, const struct stat& st) {
  if (!S_ISREG(st.st_mode)) throw DownloadError(path + ": not a file", false);
  RemoteFile file;
  file.last_modified = http_date(st.st_mtime);
  file.size = static_cast<std::int64_t>(st.st_size);
  file.date = st.st_mtime;
  return file;
}

// Runs to the end of the file, not to `total`, which is only passed on: a file that grows
// meanwhile can report more than its total, and an empty one reports nothing.
void copy(int in, const std::string& address, int out, const std::string& destination,
          std::int64_t total, const TransferProgress& progress) {
  std::vector<char> buffer(kBlockSize);
  std::uint64_t done = 0;
  for (;;) {
    const ssize_t got = common::read_some(in, buffer.data(), buffer.size());
    if (got < 0) fail("cannot read", address, errno);
    if (got == 0) return;
    if (!common::write_all(out, std::string_view(buffer.data(), static_cast<std::size_t>(got)))) {
      fail("cannot write", destination, errno);
    }
    done += static_cast<std::uint64_t>(got);
    if (progress) progress(done, total);
  }
}

}  // namespace

std::string http_date(std::time_t moment) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm t{};
  // No result when the year does not fit; the empty date then makes get copy the file each time.
  if (::gmtime_r(&moment, &t) == nullptr) return {};
  // tm_wday and tm_mon count from 0 and tm_year from 1900, so 94 gives 1994.
  return std::string(kDays[t.tm_wday]) + ", " + common::format_zero_padded(t.tm_mday, 2) + " " +
         kMonths[t.tm_mon] + " " + common::format_zero_padded(t.tm_year + 1900, 4) + " " +
         common::format_zero_padded(t.tm_hour, 2) + ":" + common::format_zero_padded(t.tm_min, 2) +
         ":" + common::format_zero_padded(t.tm_sec, 2) + " GMT";
}

RemoteFile LocalDownloader::head(const std::string& address) {
  struct stat st;
  if (::stat(address.c_str(), &st) != 0) fail("cannot read", address, errno);
  return describe(address, st);
}

std::optional<RemoteFile> LocalDownloader::get(const std::string& address, const RemoteFile& known,
                                               const std::string& destination,
                                               const TransferProgress& progress) {
  common::UniqueDescriptor in(::open(address.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.fd() < 0) fail("cannot read", address, errno);
  struct stat st;
  if (::fstat(in.fd(), &st) != 0) fail("cannot read", address, errno);
  const RemoteFile now = describe(address, st);
  // An empty date in `known` means there is nothing to compare with, so the file is copied.
  if (!known.last_modified.empty() && known.last_modified == now.last_modified &&
      known.size == now.size) {
    return std::nullopt;
  }
  // Opened only after the comparison, because O_TRUNC would empty a destination that is still
  // current.
  common::UniqueDescriptor out(
      ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (out.fd() < 0) fail("cannot write", destination, errno);
  copy(in.fd(), address, out.fd(), destination, now.size, progress);
  // close can report a write error that came late, so its result counts. release gives up the
  // descriptor first, so that the destructor does not close it again.
  if (::close(out.release()) != 0) fail("cannot write", destination, errno);
  return now;
}

}  // namespace callsignd
