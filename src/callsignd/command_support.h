// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// What the commands share: their output, which a closed standard output
// does not turn into a failure, and the database file a command may create,
// which it removes again, with its SQLite logs, when it fails.

#pragma once

#include <array>
#include <string>
#include <string_view>

namespace callsignd {

// Writes `text` to `fd`. Output that cannot be written is dropped: a closed
// standard output must not change the exit status.
void write_out(int fd, std::string_view text);

// The database at a path and its SQLite logs, as a command that may create
// them finds them before it starts. Their names are made then, so that
// removing them needs no memory.
class NewDatabaseFiles {
 public:
  explicit NewDatabaseFiles(const std::string& database_path);

  // Removes the database and its logs unless the database was there when
  // this was made. Never throws.
  void remove_if_new() const noexcept;

 private:
  bool existed_;
  std::array<std::string, 3> files_;
};

}  // namespace callsignd
