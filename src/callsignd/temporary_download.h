// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The files an update downloads into, beside the database, named
// DB.download-XXXXXX.NAME (callsigns.db.download-Ab12Cd.l_amat.zip) so that
// messages and the progress line tell which file each holds, and so that
// they can be found again. The update writing one holds a lock on it
// (flock) for as long as the file is its own, so another update or import
// tells a file in use from one that a killed update left: SIGTERM and
// SIGINT remove this process's files before it ends; what SIGKILL, a crash
// or a power cut leaves, the next update or import removes.

#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/descriptor_io.h"

namespace callsignd {

// A file beside the database that is removed unless it is kept.
class TemporaryDownload {
 public:
  // Throws DownloadError when the file cannot be made.
  TemporaryDownload(const std::string& database_path, std::string_view name);
  ~TemporaryDownload();
  TemporaryDownload(const TemporaryDownload&) = delete;
  TemporaryDownload& operator=(const TemporaryDownload&) = delete;

  const std::string& path() const { return path_; }

  // Moves the file to `path`; it is then no longer removed. Throws
  // DownloadError.
  void keep_as(const std::string& path);

 private:
  std::string path_;
  common::UniqueDescriptor lock_;  // closed last, after the file is removed
  int signal_slot_ = -1;
};

// From now on SIGTERM and SIGINT remove the temporary downloads of this
// process, then end it as the signal would have; a signal the process was
// started ignoring stays ignored.
void remove_downloads_on_signals();

// Removes the temporary downloads beside `database_path` that no running
// update holds: only regular files of this user named as above (or as
// DB.XXXXXX.NAME with mode 0600, the name earlier versions gave them),
// never following a link. The number of files removed.
std::size_t remove_leftover_downloads(const std::string& database_path);

}  // namespace callsignd
