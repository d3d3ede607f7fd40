// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The replay driver of the ordinary builds: runs a fuzz target once on
// every file of the corpus directories (or files) named on the command
// line, in name order, without libFuzzer. A broken invariant or a crash
// ends the run with the input's name on standard error; a corpus without
// any file is an error too, so a missing corpus cannot pass unnoticed.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

// The files `argument` names: the regular files of a directory, sorted, or
// the file itself.
std::vector<fs::path> inputs_of(const fs::path& argument) {
  std::vector<fs::path> files;
  std::error_code error;
  if (fs::is_directory(argument, error)) {
    for (const fs::directory_entry& entry : fs::directory_iterator(argument, error)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
  } else if (fs::is_regular_file(argument, error)) {
    files.push_back(argument);
  }
  return files;
}

bool read_file(const fs::path& path, std::vector<char>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR_OR_FILE...\n", argv[0]);
    return 2;
  }
  std::size_t count = 0;
  std::vector<char> bytes;
  for (int i = 1; i < argc; ++i) {
    for (const fs::path& file : inputs_of(argv[i])) {
      if (!read_file(file, bytes)) {
        std::fprintf(stderr, "cannot read %s\n", file.c_str());
        return 1;
      }
      // Named before the run, so that a crash shows which input it was.
      std::fprintf(stderr, "%s\n", file.filename().c_str());
      // An empty input is passed as a valid pointer, as libFuzzer does.
      const char empty = 0;
      LLVMFuzzerTestOneInput(
          reinterpret_cast<const std::uint8_t*>(bytes.empty() ? &empty : bytes.data()),
          bytes.size());
      ++count;
    }
  }
  if (count == 0) {
    std::fprintf(stderr, "no input found\n");
    return 1;
  }
  std::printf("replayed %zu inputs\n", count);
  return 0;
}
