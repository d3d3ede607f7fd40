// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The lock is taken on the descriptor mkostemps returns, before the file is
// used: one who removes leftovers takes the same lock without waiting, so
// it skips a file in use, and the maker, who waits for the lock, sees a
// file removed under it by its link count and makes another. The signal
// handler reads the paths from a fixed table of slots, each published
// whole before it is marked ready, since a handler may allocate nothing.

#include "callsignd/temporary_download.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "callsignd/downloader.h"
#include "callsignd/update.h"
#include "common/descriptor_io.h"

namespace callsignd {
namespace {

constexpr std::string_view kMarker = ".download-";
constexpr std::size_t kRandomLength = 6;
constexpr int kMakeAttempts = 10;

// The signal handler's table: a slot is free (0), being written (1) or
// holds a path to remove (2).
struct Slot {
  std::atomic<int> state{0};
  char path[PATH_MAX];
};
static_assert(std::atomic<int>::is_always_lock_free);
std::array<Slot, 16> signal_slots;

int claim_slot(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;  // left to the next run's clean-up
  for (std::size_t i = 0; i < signal_slots.size(); ++i) {
    int free = 0;
    if (signal_slots[i].state.compare_exchange_strong(free, 1)) {
      std::memcpy(signal_slots[i].path, path.c_str(), path.size() + 1);
      signal_slots[i].state.store(2);
      return static_cast<int>(i);
    }
  }
  return -1;
}

void release_slot(int slot) {
  if (slot >= 0) signal_slots[static_cast<std::size_t>(slot)].state.store(0);
}

void on_signal(int signal) {
  for (Slot& slot : signal_slots) {
    if (slot.state.load() == 2) ::unlink(slot.path);
  }
  // Blocked while the handler runs: ends the process once it returns.
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// The names the update downloads into its temporary files.
bool is_download_name(std::string_view name) {
  if (name == "l_amat.zip" || name == "amateur_delim.zip" || name == "US.zip") return true;
  for (const std::string_view day : kDailyFileDays) {
    if (name == "l_am_" + std::string(day) + ".zip") return true;
  }
  return false;
}

// What mkstemps puts in place of XXXXXX.
bool is_random_part(std::string_view text) {
  if (text.size() != kRandomLength) return false;
  for (const char c : text) {
    const bool alphanumeric =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alphanumeric) return false;
  }
  return true;
}

enum class Leftover { kNone, kMarked, kUnmarked };

// Whether `entry` is named as a temporary download of the database named
// `base`: marked (BASE.download-XXXXXX.NAME) or as earlier versions named
// them (BASE.XXXXXX.NAME).
Leftover leftover_kind(std::string_view entry, std::string_view base) {
  if (entry.size() <= base.size() + 1 || entry.substr(0, base.size()) != base ||
      entry[base.size()] != '.') {
    return Leftover::kNone;
  }
  std::string_view rest = entry.substr(base.size());
  Leftover kind = Leftover::kUnmarked;
  if (rest.substr(0, kMarker.size()) == kMarker) {
    rest.remove_prefix(kMarker.size());
    kind = Leftover::kMarked;
  } else {
    rest.remove_prefix(1);
  }
  if (rest.size() <= kRandomLength + 1 || rest[kRandomLength] != '.' ||
      !is_random_part(rest.substr(0, kRandomLength)) ||
      !is_download_name(rest.substr(kRandomLength + 1))) {
    return Leftover::kNone;
  }
  return kind;
}

bool is_ours(const struct stat& st, Leftover kind) {
  return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
         (kind == Leftover::kMarked || (st.st_mode & 07777) == 0600);
}

// Removes `entry` of the folder `dir_fd` when it is a leftover of ours that
// nobody holds; true when it did.
bool remove_if_left(int dir_fd, const char* entry, Leftover kind) {
  struct stat before;
  if (::fstatat(dir_fd, entry, &before, AT_SYMLINK_NOFOLLOW) != 0 || !is_ours(before, kind)) {
    return false;
  }
  common::UniqueDescriptor file(
      ::openat(dir_fd, entry, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat opened;
  if (file.fd() < 0 || ::fstat(file.fd(), &opened) != 0 || !is_ours(opened, kind) ||
      opened.st_ino != before.st_ino || opened.st_dev != before.st_dev) {
    return false;
  }
  if (::flock(file.fd(), LOCK_EX | LOCK_NB) != 0) return false;  // an update still writes it
  struct stat now;
  if (::fstatat(dir_fd, entry, &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_ino != opened.st_ino ||
      now.st_dev != opened.st_dev) {
    return false;
  }
  return ::unlinkat(dir_fd, entry, 0) == 0;
}

struct DirectoryCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

TemporaryDownload::TemporaryDownload(const std::string& database_path, std::string_view name) {
  for (int attempt = 0; attempt < kMakeAttempts; ++attempt) {
    std::string pattern = database_path + std::string(kMarker) + "XXXXXX." + std::string(name);
    common::UniqueDescriptor file(
        ::mkostemps(pattern.data(), static_cast<int>(name.size() + 1), O_CLOEXEC));
    if (!file.valid()) {
      throw DownloadError(
          "cannot create a file beside " + database_path + ": " + std::strerror(errno), false);
    }
    struct stat st;
    if (::flock(file.fd(), LOCK_EX) != 0 || ::fstat(file.fd(), &st) != 0) {
      const int error = errno;
      file.reset();
      ::unlink(pattern.c_str());
      throw DownloadError("cannot lock " + pattern + ": " + std::strerror(error), false);
    }
    if (st.st_nlink == 0) continue;  // taken for a leftover before it was locked
    lock_ = std::move(file);
    path_ = pattern;
    signal_slot_ = claim_slot(path_);
    return;
  }
  throw DownloadError("cannot create a file beside " + database_path, false);
}

TemporaryDownload::~TemporaryDownload() {
  if (!path_.empty()) ::unlink(path_.c_str());
  release_slot(signal_slot_);
}

void TemporaryDownload::keep_as(const std::string& path) {
  if (::rename(path_.c_str(), path.c_str()) != 0) {
    throw DownloadError("cannot keep " + path + ": " + std::strerror(errno), false);
  }
  path_.clear();
  release_slot(signal_slot_);
  signal_slot_ = -1;
}

void remove_downloads_on_signals() {
  for (const int signal : {SIGTERM, SIGINT}) {
    struct sigaction old {};
    if (::sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigfillset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
  }
}

std::size_t remove_leftover_downloads(const std::string& database_path) {
  const std::filesystem::path path(database_path);
  const std::string base = path.filename().string();
  const std::string folder = path.has_parent_path() ? path.parent_path().string() : ".";
  common::UniqueDescriptor folder_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder_fd.valid()) return 0;
  const std::unique_ptr<DIR, DirectoryCloser> dir(::fdopendir(folder_fd.fd()));
  if (!dir) return 0;
  const int dir_fd = folder_fd.release();  // closedir closes it from now on
  std::size_t removed = 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    const Leftover kind = leftover_kind(entry->d_name, base);
    if (kind != Leftover::kNone && remove_if_left(dir_fd, entry->d_name, kind)) ++removed;
  }
  return removed;
}

}  // namespace callsignd
