// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// A scratch directory for one test: created empty under the temporary
// directory, entered as the current directory while the test runs (the
// programs work on the current directory), and removed with everything in it
// afterwards.

#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace common::testing {

class ScratchDir {
 public:
  ScratchDir();   // creates the directory and changes into it
  ~ScratchDir();  // changes back and removes it
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }

  // Writes `bytes` to file `name` (relative to the directory), creating
  // directories on the way.
  void write(const std::string& name, std::string_view bytes) const;
  // The whole content of file `name`; throws when it is missing.
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;
  // The names of the regular files below the directory, relative, sorted.
  std::vector<std::string> files() const;

 private:
  std::string path_;
  std::string old_cwd_;
};

}  // namespace common::testing
