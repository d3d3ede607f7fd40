// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The whole-system tests' view of the files a program left: read whole, as
// bytes, and searched for a part.

#pragma once

#include <cstddef>
#include <fstream>
#include <iterator>
#include <string>

namespace test_support {

// The whole content of the file at `path`, empty when there is none.
inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// How often `part` stands in `text`.
inline std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace test_support
