// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The scratch directory of one test, made with mkdtemp under $TMPDIR (or
// /tmp) and removed with everything below it when the test ends.

#include "common/testing/scratch_dir.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace common::testing {
namespace {

namespace fs = std::filesystem;

// Gives a test its own working directory by changing the current directory of the whole process,
// so several instances in one process have to end in reverse order of creation to restore it. The
// constructor notes the old directory before it creates and enters the new one, and the destructor
// goes back before deleting the tree. The file helpers build their paths from the stored directory
// path.
std::string temp_root() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

}  // namespace

ScratchDir::ScratchDir() : old_cwd_(fs::current_path().string()) {
  std::string pattern = temp_root() + "/bbs-test-XXXXXX";
  // mkdtemp replaces the six X characters in place, so the pattern must be writable and afterwards
  // holds the real name.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot create a scratch directory under " + temp_root());
  }
  path_ = pattern;
  if (::chdir(path_.c_str()) != 0) {
    // No destructor runs when a constructor throws, so the new directory has to be removed here.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
    throw std::runtime_error("cannot enter " + path_);
  }
}

ScratchDir::~ScratchDir() {
  if (::chdir(old_cwd_.c_str()) != 0) {
    // Leave the directory anyway, so that removing it cannot fail on it.
    (void)::chdir("/");
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor, which
  // would end the process.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void ScratchDir::write(const std::string& name, std::string_view bytes) const {
  const fs::path file = fs::path(path_) / name;
  fs::create_directories(file.parent_path());
  std::FILE* out = std::fopen(file.c_str(), "wb");
  if (out == nullptr) throw std::runtime_error("cannot write " + file.string());
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  // Closing flushes buffered bytes and can fail even when fwrite succeeded. It runs first in the
  // condition, so the stream is closed after a short write too.
  if (std::fclose(out) != 0 || !ok) throw std::runtime_error("cannot write " + file.string());
}

std::string ScratchDir::read(const std::string& name) const {
  const fs::path file = fs::path(path_) / name;
  std::FILE* in = std::fopen(file.c_str(), "rb");
  if (in == nullptr) throw std::runtime_error("cannot read " + file.string());
  std::string bytes;
  char buf[65536];
  std::size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, in)) > 0) bytes.append(buf, got);
  std::fclose(in);
  return bytes;
}

bool ScratchDir::exists(const std::string& name) const {
  std::error_code ignored;
  return fs::exists(fs::path(path_) / name, ignored);
}

std::vector<std::string> ScratchDir::files() const {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(path_)) {
    if (entry.is_regular_file()) {
      names.push_back(fs::relative(entry.path(), path_).string());
    }
  }
  // Directory iteration has no defined order; sorting lets tests compare the list directly.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace common::testing
