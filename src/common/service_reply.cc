// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Reading and writing a field of the callsign service's replies: the
// service's side and the clients' side of the same window.

#include "service_reply.h"

#include "byte_text.h"

namespace common {

ReplyWindow postal_code_window(std::string_view call_sign) {
  return !call_sign.empty() && call_sign[0] == 'V' ? kCanadianPostalCodeWindow : kPostalCodeWindow;
}

std::string reply_field(std::string_view reply, ReplyWindow window) {
  if (window.first_position == 0 || window.first_position > reply.size()) return {};
  const std::string_view bytes = reply.substr(window.first_position - 1, window.width);
  const std::size_t end = bytes.find('\0');
  if (end == std::string_view::npos) return {};
  std::string text(bytes.substr(0, end));
  for (char& c : text) {
    if (byte_value(c) < 32) c = ' ';
  }
  return text;
}

void put_reply_field(std::string& reply, ReplyWindow window, std::string_view text) {
  const std::string_view cut = text.substr(0, window.width - 1);
  const std::size_t at = window.first_position - 1;
  reply.replace(at, cut.size(), cut);
  reply[at + cut.size()] = '\0';
}

}  // namespace common
