// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Text helpers for tests that compare whole files: CR LF lines built from a
// list, and bytes shown with their line ends spelled out, so that a failing
// comparison shows where the line ends differ.

#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace common::testing {

// The lines, each followed by CR LF.
inline std::string crlf_lines(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

// CR as \r and LF as \n followed by a new line.
inline std::string visible(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n\n";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace common::testing
