// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// A file that replaces another whole or not at all: it is written under a
// name of its own in the same directory, written out to the disk, and
// renamed over the file it replaces in one step, so that a reader of that
// name always finds either the old file or the whole new one, and a writer
// that fails or is killed leaves the old file as it was. One object owns
// the new file from its creation to the rename, or to its removal.

#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/file_system.h"

namespace common {

class ReplacementFile {
 public:
  // Creates `temporary_name` empty (a leftover of a killed writer is
  // replaced) to become `name` later. Both must be in the same directory.
  // Throws ExecutionError.
  ReplacementFile(FileSystem& files, std::string name, std::string temporary_name);
  // A file that did not replace `name` is removed, with what was written.
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  void append(std::string_view bytes);

  // Writes the new file out to the disk and closes it. Throws
  // ExecutionError; `name` is as it was.
  void finish();

  // Renames the finished file over `name`: the one step that changes it.
  // Throws ExecutionError; `name` is then as it was.
  void replace();

  const std::string& name() const { return name_; }
  const std::string& temporary_name() const { return temporary_name_; }

 private:
  FileSystem& files_;
  std::string name_;
  std::string temporary_name_;
  std::unique_ptr<WritableFile> file_;
  bool finished_ = false;
  bool replaced_ = false;
};

}  // namespace common
