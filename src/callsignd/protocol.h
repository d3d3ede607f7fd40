// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The service's side of the frame and of the three requests: frame headers,
// the answer to each frame and the replies built from the directory. Pure
// functions over a Directory, so every reply is tested without a socket.
// The replies' windows and sizes are common/service_reply.h's, which the
// clients read them by; doc/service-protocol.md describes them in prose.

#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/service_request.h"

namespace callsignd {

// The frame's layout is common/service_request.h's, which the clients
// write by.
using common::FrameHeader;
using common::kFrameHeaderSize;
// A longer request closes the connection unanswered: no layout comes near
// it, and it bounds what one connection can make the service hold.
inline constexpr std::uint32_t kMaxRequestLength = 4096;

// What the service knows of a station, as the database holds it: ASCII,
// trimmed, the call sign upper case. Empty fields are unknown.
struct Station {
  std::string call_sign;
  std::string country;        // US or CA
  std::string licence_class;  // US operator class letter, or the Canadian qualifications
  std::string full_name;      // the person's name, or a club's name
  std::string first_name;
  std::string surname;
  std::string street;
  std::string city;
  std::string state;        // state or province, two letters
  std::string postal_code;  // a five-digit ZIP, or six characters without the blank
  std::string expires;      // YYYY-MM-DD, empty when the licence does not expire
  std::string previous_call_sign;
};

// Where the answers come from.
class Directory {
 public:
  virtual ~Directory() = default;
  // The station of `call_sign` (upper case), or nothing when unknown.
  virtual std::optional<Station> find_station(std::string_view call_sign) = 0;
  // The further place name of `postal_code` (upper case), or nothing.
  virtual std::optional<std::string> find_place_name(std::string_view postal_code) = 0;
  // The server brackets each round of answers with these: the look-ups in
  // between may share one read of the data. Never throw.
  virtual void begin_answers() noexcept {}
  virtual void end_answers() noexcept {}
};

// The complete answer to one frame: an AX of 2 bytes LE and exactly
// `header.reply_size` bytes. The installation check (AL = 0) answers
// `id` x 256 + 1 and blanks; a request (AL = 1) answers the AX it carried
// and its reply; anything else (another AL, an unknown or missing request
// code, a request shorter than its layout) answers the received AX and
// blanks.
std::string answer_frame(const FrameHeader& header, std::string_view request, std::uint8_t id,
                         Directory& directory);

// The call sign a call-sign request carries: from offset 6 up to the first
// blank or 00h, upper-cased; empty when there is none or it is longer than
// any call sign can be.
std::string requested_call_sign(std::string_view request);

// The postal code a postal-code request carries: offsets 4 to 8, blanks
// removed, upper-cased.
std::string requested_postal_code(std::string_view request);

// The replies, each `reply_size` bytes (cut or blank-filled).
std::string opening_reply(std::size_t reply_size);
std::string call_sign_reply(const std::optional<Station>& station, std::size_t reply_size);
std::string postal_code_reply(const std::optional<std::string>& place_name, std::size_t reply_size);

}  // namespace callsignd
