// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The commands' output and the removal of a database they created.

#include "callsignd/command_support.h"

#include <unistd.h>

#include "common/descriptor_io.h"

namespace callsignd {

void write_out(int fd, std::string_view text) { (void)common::write_all(fd, text); }

NewDatabaseFiles::NewDatabaseFiles(const std::string& database_path)
    : existed_(::access(database_path.c_str(), F_OK) == 0),
      files_{database_path, database_path + "-wal", database_path + "-shm"} {}

void NewDatabaseFiles::remove_if_new() const noexcept {
  if (existed_) return;
  for (const std::string& file : files_) ::unlink(file.c_str());
}

}  // namespace callsignd
