// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "drovik_fbb/fbb_request.h"

#include "common/byte_text.h"

namespace drovik_fbb {
namespace {

// Reads the header line of an FBB request and prepares what the request server needs from it.
// parse_fbb_header yields upper-cased names, which is_own_mail relies on when it compares them.
// The other two functions adapt the header line and derive a file stem of at most this length.
constexpr std::size_t kLongestStem = 8;

bool is_letter_or_digit(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// A call sign without its SSID: W1ABC-7 is W1ABC.
std::string_view without_ssid(std::string_view call) { return call.substr(0, call.find('-')); }

}  // namespace

std::optional<FbbHeader> parse_fbb_header(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
  const std::string upper = common::to_upper_ascii(line);
  if (!upper.starts_with("SP ")) return std::nullopt;
  const std::size_t lt = upper.find(" < ");
  if (lt == std::string::npos) return std::nullopt;
  const std::string_view addressee = common::trim_blanks(std::string_view(upper).substr(3, lt - 3));
  const std::string_view sender = common::trim_blanks(std::string_view(upper).substr(lt + 3));
  // One word is allowed on each side, so "SP QUERYX < W1ABC $1" is refused. "SP < W1ABC" is
  // refused here too: its addressee comes out as "< W1ABC", which holds a blank.
  if (addressee.empty() || sender.empty() || addressee.find(' ') != std::string_view::npos ||
      sender.find(' ') != std::string_view::npos) {
    return std::nullopt;
  }
  // Copies are needed because both views point into the local upper.
  return FbbHeader{std::string(addressee), std::string(sender)};
}

std::string with_header_blank(std::string_view line) {
  if (!line.empty() && line.back() == ' ') return std::string(line);
  return std::string(line) + ' ';
}

bool is_own_mail(const FbbHeader& header, std::string_view reply_from) {
  const std::string_view sender = without_ssid(header.sender);
  // SSIDs are ignored on both sides: W1ABC-7 matches a reply_from of w1abc.
  return sender == without_ssid(header.addressee) ||
         (!reply_from.empty() && sender == common::to_upper_ascii(without_ssid(reply_from)));
}

std::string file_stem_for(std::string_view server_name) {
  std::string stem;
  for (const char c : server_name) {
    // "Query-Box 12" gives QUERYBOX; names alike in their first eight letters and digits share a
    // stem.
    if (is_letter_or_digit(c) && stem.size() < kLongestStem) stem += c;
  }
  return stem.empty() ? "QUERYX" : common::to_upper_ascii(stem);
}

}  // namespace drovik_fbb
