// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// What the fuzz targets share: the check that ends the run on a broken
// invariant, a plain reading of text lines to compare the readers with, the
// splitting of one input into several files, and a scratch directory for
// the code that reads files by path.

#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "common/text_lines.h"

namespace fuzz {

// Ends the run with a message: the fuzzer keeps the input as a crash, the
// replay of a corpus fails.
[[noreturn]] inline void fail(const char* file, int line, const char* what) {
  std::fprintf(stderr, "%s:%d: broken invariant: %s\n", file, line, what);
  std::fflush(stderr);
  std::abort();
}

#define FUZZ_CHECK(condition)                                       \
  do {                                                              \
    if (!(condition)) ::fuzz::fail(__FILE__, __LINE__, #condition); \
  } while (false)

inline std::string_view as_bytes(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// One line of a text as the programs read it: its bytes without the line
// end (cut at common::kMaxLineLength) and the offset of its first byte.
struct Line {
  std::string_view text;
  std::size_t offset;
  std::size_t length;  // of the whole line, which `text` may cut
};

// The lines of `bytes` by the rules of common::LineReader, worked out the
// plain way: CR LF, a lone LF and a lone CR each end a line, a last line
// without a line end is a line too, an empty text has none.
inline std::vector<Line> lines_of(std::string_view bytes) {
  std::vector<Line> lines;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = at;
    while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n') ++end;
    const std::string_view text = bytes.substr(at, end - at);
    lines.push_back({text.substr(0, common::kMaxLineLength), at, text.size()});
    if (end < bytes.size() && bytes[end] == '\r' && end + 1 < bytes.size() &&
        bytes[end + 1] == '\n') {
      ++end;
    }
    at = end + 1;
  }
  return lines;
}

// True when `text` holds a CR or an LF.
inline bool has_line_end(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

// The parts of `bytes` between the lines that hold exactly `marker`: the
// files of a target that reads several. The marker's line ends (LF) belong
// to it.
inline std::vector<std::string_view> sections(std::string_view bytes, std::string_view marker) {
  const std::string separator = "\n" + std::string(marker) + "\n";
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = bytes.find(separator);
    if (at == std::string_view::npos) break;
    parts.push_back(bytes.substr(0, at + 1));
    bytes.remove_prefix(at + separator.size());
  }
  parts.push_back(bytes);
  return parts;
}

// A directory of this process under $TMPDIR (or /tmp), removed with
// everything in it when the process ends normally.
// A server's thread over a listening socket, stopped through a pipe: the
// loop given to start() watches stop_fd() and returns once it is readable.
// Declared last in its owner, so that the thread stops before the members
// it uses go.
class ListenerThread {
 public:
  explicit ListenerThread(int listen_fd) : listen_fd_(listen_fd) {
    FUZZ_CHECK(listen_fd_ >= 0);
    FUZZ_CHECK(::pipe2(stop_, O_CLOEXEC) == 0);
  }
  ~ListenerThread() {
    const char byte = 0;
    FUZZ_CHECK(::write(stop_[1], &byte, 1) == 1);
    if (thread_.joinable()) thread_.join();
    ::close(stop_[0]);
    ::close(stop_[1]);
    ::close(listen_fd_);
  }
  ListenerThread(const ListenerThread&) = delete;
  ListenerThread& operator=(const ListenerThread&) = delete;

  void start(std::function<void()> loop) { thread_ = std::thread(std::move(loop)); }
  int listen_fd() const { return listen_fd_; }
  int stop_fd() const { return stop_[0]; }

 private:
  int listen_fd_;
  int stop_[2] = {-1, -1};
  std::thread thread_;
};

class ScratchDirectory {
 public:
  static const std::string& path() {
    static const ScratchDirectory dir;
    return dir.path_;
  }

  // Writes `bytes` to file `name` in the directory and returns its path.
  static std::string write(const std::string& name, std::string_view bytes) {
    const std::string file = path() + "/" + name;
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr) fail(__FILE__, __LINE__, "cannot write a scratch file");
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (std::fclose(out) != 0 || !ok) fail(__FILE__, __LINE__, "cannot write a scratch file");
    return file;
  }

 private:
  ScratchDirectory() {
    const char* root = std::getenv("TMPDIR");
    std::string pattern =
        std::string(root != nullptr && *root != '\0' ? root : "/tmp") + "/bbs-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      fail(__FILE__, __LINE__, "cannot create a scratch directory");
    }
    path_ = pattern;
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  std::string path_;
};

}  // namespace fuzz
