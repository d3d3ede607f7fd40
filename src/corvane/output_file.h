// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The new lookup file, from its creation at the start of the duplicate pass
// to its last record. An existing file of the name is kept first as a .BAK
// file, so that a build that fails part-way (no service, a full disk)
// never destroys the BBS's HLOOKUP.KX; what a failed build wrote stays
// under the output name.

#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/file_system.h"

namespace corvane {

inline constexpr int kBadFileName = 64;

// `name` with the extension .BAK in place of its own: HLOOKUP.KX gives
// HLOOKUP.BAK.
std::string backup_name(const std::string& name);

class OutputFile {
 public:
  // Renames an existing file `name` to backup_name(name), replacing an
  // older one (not a .TMP file, which the build deletes anyway), then
  // creates `name` empty. Throws ExecutionError: 64 for an empty name.
  OutputFile(common::FileSystem& files, const std::string& name);

  // Appends `record` and CR LF.
  void write_record(std::string_view record);

  // Writes out and closes the file. Throws ExecutionError. A file that is
  // not closed keeps what was written, as far as it could be written.
  void close();

 private:
  std::unique_ptr<common::WritableFile> file_;
};

}  // namespace corvane
