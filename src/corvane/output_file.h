// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The new lookup file, from its creation at the start of the duplicate pass
// to its last record (a common::ReplacementFile). It is written under the builder's own name
// CORVANE.NEW in the output's directory and takes the output name only when
// the build has ended well, by one rename, so that the name always holds a
// whole lookup file (a request server that reads it during a build reads
// the old one) and a build that fails or is killed leaves the output file
// and its .BAK copy exactly as they were.

#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/file_system.h"
#include "common/replacement_file.h"

namespace corvane {

inline constexpr int kBadFileName = 64;

// The builder's own files, which no other program writes: the new lookup
// file until it takes its name, and the second name of the old one until it
// becomes the .BAK copy. A killed build may leave them; the next build
// removes them.
inline constexpr const char* kNewOutputName = "CORVANE.NEW";
inline constexpr const char* kOldOutputName = "CORVANE.OLD";

// `name` with the extension .BAK in place of its own: HLOOKUP.KX gives
// HLOOKUP.BAK.
std::string backup_name(const std::string& name);

// The directory part of `name`, with its separator ("" for none), before
// which the builder's own files of that directory stand.
std::string directory_of(const std::string& name);

// True when the last component of `name` is one of the builder's own file
// names, in any letter case.
bool is_builder_file(const std::string& name);

// Deletes a leftover CORVANE.NEW and CORVANE.OLD of directory `dir` ("" or
// ending in its separator). Throws ExecutionError.
void remove_leftovers(common::FileSystem& files, const std::string& dir);

class OutputFile {
 public:
  // Creates CORVANE.NEW in the directory of `name`, empty (a leftover of a
  // killed build is replaced). Throws ExecutionError: 64 for an empty name
  // or a name of the builder's own files.
  OutputFile(common::FileSystem& files, std::string name);
  // A file that was not kept is removed, with what was written.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Appends `record` and CR LF.
  void write_record(std::string_view record);

  // Writes the new file out to the disk and closes it; keeps an existing
  // file of the output name (not a .TMP file, which the build deletes
  // anyway) as backup_name() of its own name, replacing an older one; and
  // renames the new file over the output name. Throws ExecutionError; up to
  // that last rename the output file is as it was.
  void keep();

 private:
  void keep_backup();

  common::FileSystem& files_;
  std::string name_;
  std::string new_name_;
  std::string old_name_;
  std::unique_ptr<common::ReplacementFile> file_;
};

}  // namespace corvane
