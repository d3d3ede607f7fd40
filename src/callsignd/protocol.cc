// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Frame answers and the replies' contents, written into the windows of
// common/service_reply.h.

#include "callsignd/protocol.h"

#include <algorithm>

#include "common/byte_text.h"
#include "common/service_reply.h"

namespace callsignd {
namespace {

constexpr std::uint8_t kCheck = 0x00;
constexpr std::uint8_t kRequest = 0x01;
constexpr char kOpeningCode = 0x03;
constexpr char kCallSignCode = 0x04;
constexpr char kPostalCodeCode = 0x15;

// The layouts' lengths: code 4 is 6 bytes, the call sign, 500 blanks and
// 00h; code 21 is 64 bytes.
constexpr std::size_t kCallSignOffset = 6;
constexpr std::size_t kCallSignTrailer = 501;
constexpr std::size_t kPostalCodeRequestMinimum = 64;
constexpr std::size_t kLongestCallSign = 10;

constexpr std::string_view kIdentification = "callsignd callsign database service";

// The call sign's bytes in a call-sign request: from offset 6 to the first
// blank or 00h.
std::string_view call_sign_bytes(std::string_view request) {
  if (request.size() <= kCallSignOffset) return {};
  const std::string_view rest = request.substr(kCallSignOffset);
  return rest.substr(0, std::min(rest.find(' '), rest.find('\0')));
}

// A call-sign request holds at least its call sign and the 501 bytes after.
bool is_complete_call_sign_request(std::string_view request) {
  return request.size() >= kCallSignOffset + call_sign_bytes(request).size() + kCallSignTrailer;
}

std::uint32_t little_endian(std::string_view bytes) {
  std::uint32_t value = 0;
  for (std::size_t i = bytes.size(); i-- > 0;) value = (value << 8) | common::byte_value(bytes[i]);
  return value;
}

std::string encode_ax(std::uint16_t ax) {
  return {static_cast<char>(ax & 0xFF), static_cast<char>(ax >> 8)};
}

// `layout` cut to `reply_size` bytes or blank-filled to it.
std::string sized(std::string layout, std::size_t reply_size) {
  layout.resize(reply_size, ' ');
  return layout;
}

std::string malformed(const FrameHeader& header) {
  return encode_ax(header.ax) + std::string(header.reply_size, ' ');
}

std::string answer_request(const FrameHeader& header, std::string_view request,
                           Directory& directory) {
  if (request.empty()) return malformed(header);
  const std::string ax = encode_ax(header.ax);
  switch (request[0]) {
    case kOpeningCode:
      return ax + opening_reply(header.reply_size);
    case kCallSignCode: {
      if (!is_complete_call_sign_request(request)) break;
      const std::string call_sign = requested_call_sign(request);
      std::optional<Station> station;
      if (!call_sign.empty()) station = directory.find_station(call_sign);
      return ax + call_sign_reply(station, header.reply_size);
    }
    case kPostalCodeCode: {
      if (request.size() < kPostalCodeRequestMinimum) break;
      const std::string code = requested_postal_code(request);
      std::optional<std::string> name;
      if (!code.empty()) name = directory.find_place_name(code);
      return ax + postal_code_reply(name, header.reply_size);
    }
    default:
      break;
  }
  return malformed(header);
}

}  // namespace

FrameHeader parse_frame_header(std::string_view bytes) {
  FrameHeader header;
  header.ax = static_cast<std::uint16_t>(little_endian(bytes.substr(0, 2)));
  header.reply_size = static_cast<std::uint16_t>(little_endian(bytes.substr(2, 2)));
  header.request_length = little_endian(bytes.substr(4, 4));
  return header;
}

std::string answer_frame(const FrameHeader& header, std::string_view request, std::uint8_t id,
                         Directory& directory) {
  switch (header.ax & 0xFF) {
    case kCheck:
      return encode_ax(static_cast<std::uint16_t>((id << 8) | 1)) +
             std::string(header.reply_size, ' ');
    case kRequest:
      return answer_request(header, request, directory);
    default:
      return malformed(header);
  }
}

std::string requested_call_sign(std::string_view request) {
  const std::string_view call_sign = call_sign_bytes(request);
  if (call_sign.size() > kLongestCallSign) return {};
  return common::to_upper_ascii(call_sign);
}

std::string requested_postal_code(std::string_view request) {
  std::string code;
  for (const char c : request.substr(4, 5)) {
    if (c != ' ' && c != '\0') code.push_back(c);
  }
  return common::to_upper_ascii(code);
}

std::string opening_reply(std::size_t reply_size) {
  std::string reply(common::kOpeningReplySize, ' ');
  common::put_reply_field(reply, {1, kIdentification.size() + 1}, kIdentification);
  return sized(std::move(reply), reply_size);
}

std::string call_sign_reply(const std::optional<Station>& station, std::size_t reply_size) {
  std::string reply(common::kCallSignReplySize, ' ');
  if (station) {
    common::put_reply_field(reply, common::kCallSignWindow, station->call_sign);
    common::put_reply_field(reply, common::kCountryWindow, station->country);
    common::put_reply_field(reply, common::kLicenceClassWindow, station->licence_class);
    common::put_reply_field(reply, common::kFullNameWindow, station->full_name);
    common::put_reply_field(reply, common::kFirstNameWindow, station->first_name);
    common::put_reply_field(reply, common::kSurnameWindow, station->surname);
    common::put_reply_field(reply, common::kCityWindow, station->city);
    common::put_reply_field(reply, common::kStateWindow, station->state);
    common::put_reply_field(reply, common::postal_code_window(station->call_sign),
                            station->postal_code);
    common::put_reply_field(reply, common::kStreetWindow, station->street);
    common::put_reply_field(reply, common::kExpiresWindow, station->expires);
    common::put_reply_field(reply, common::kPreviousCallSignWindow, station->previous_call_sign);
  }
  return sized(std::move(reply), reply_size);
}

std::string postal_code_reply(const std::optional<std::string>& place_name,
                              std::size_t reply_size) {
  std::string reply(common::kPostalCodeReplySize, ' ');
  if (place_name && !place_name->empty()) {
    // The status byte kPlaceNameFollows and the three 00h after it.
    reply.replace(0, common::kPlaceNameOffset, common::kPlaceNameOffset, '\0');
    common::put_reply_field(reply, common::kPlaceNameWindow, *place_name);
  } else {
    reply[0] = common::kNoPlaceName;
  }
  return sized(std::move(reply), reply_size);
}

}  // namespace callsignd
