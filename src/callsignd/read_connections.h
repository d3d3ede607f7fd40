// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The database as the service reads it: one read-only connection for each
// of the server's workers, each used by its worker alone, and the file at
// the path followed when it is replaced.

#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "callsignd/database.h"
#include "callsignd/protocol.h"

namespace callsignd {

class ReadConnections {
 public:
  // Opens `count` (at least one) connections to the database at `path`.
  // Throws DatabaseError as Database does.
  ReadConnections(const std::string& path, std::size_t count);
  ~ReadConnections();
  ReadConnections(const ReadConnections&) = delete;
  ReadConnections& operator=(const ReadConnections&) = delete;

  std::size_t size() const { return connections_.size(); }

  // The directory of worker `index`. Each round of answers it begins first
  // looks whether the file at the path is still the one open (one stat): a
  // file copied or moved over it, or changed by an import, is opened anew
  // for every worker, so that the look-ups read what the path holds now.
  // While the new file cannot be opened (a copy half done, say), which is
  // logged once, the look-ups find nothing, and each round tries again.
  Directory& operator[](std::size_t index);

 private:
  class Connection;

  bool needs_reopening() const;
  void reopen_all() noexcept;

  std::string path_;
  std::vector<std::unique_ptr<Connection>> connections_;
  // Written with every connection's lock held, so read under any one.
  std::optional<FileIdentity> opened_;
  bool reopen_failed_ = false;
  std::mutex reopening_;  // one reopening at a time
};

}  // namespace callsignd
