// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "drovik_fbb/sysop_notice.h"

#include <string_view>

#include "common/byte_text.h"

namespace drovik_fbb {
namespace {

constexpr std::string_view kCrLf = "\r\n";
// FBB reads lines in pieces of 79 bytes: a longer line would have its rest
// read as a line of its own, which could begin with "/EX".
constexpr std::size_t kLongestLine = 78;
constexpr std::size_t kLongestSubject = 60;
constexpr std::size_t kLongestSender = 6;

// One body line, cut at blanks into pieces that each fit; every piece but
// the first is indented, and a piece that would begin with "/" gets a
// blank first.
void append_body_line(std::string& out, std::string_view line) {
  std::string text = printable(line);
  bool first = true;
  do {
    std::string piece = first ? "" : "  ";
    if (!text.empty() && text.front() == '/') piece += ' ';
    const std::size_t room = kLongestLine - piece.size();
    std::size_t take = std::min(room, text.size());
    if (take < text.size()) {
      const std::size_t blank = text.rfind(' ', take);
      if (blank != std::string::npos && blank > 0) take = blank;
    }
    piece += text.substr(0, take);
    text.erase(0, take);
    while (!text.empty() && text.front() == ' ') text.erase(0, 1);
    out += piece;
    out += kCrLf;
    first = false;
  } while (!text.empty());
}

}  // namespace

std::string printable(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (common::byte_value(c) < 32) c = ' ';
  }
  return out;
}

std::string compose_notice(const Notice& notice) {
  std::string out = "SP " + printable(notice.sysop);
  if (!notice.from.empty() && notice.from.size() <= kLongestSender) {
    out += " < " + printable(notice.from);
  }
  out += kCrLf;
  out += printable(notice.subject).substr(0, kLongestSubject);
  out += kCrLf;
  out += kCrLf;
  for (const std::string& line : notice.lines) append_body_line(out, line);
  out += "/EX";
  out += kCrLf;
  return out;
}

}  // namespace drovik_fbb
