// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Frame answers and the replies' contents, written into the windows of
// common/service_reply.h.

#include "callsignd/protocol.h"

#include <algorithm>

#include "common/byte_text.h"
#include "common/service_reply.h"
#include "common/service_request.h"

namespace callsignd {
namespace {

using common::kCallSignOffset;
using common::kCallSignTrailer;

// Turns one frame into the bytes of its answer. answer_frame chooses by the low byte of AX and
// passes requests to answer_request, which chooses by the first byte, checks the length, extracts
// the key, asks the Directory and hands the result to the matching reply function. Replies are
// laid out at full size and only then fitted to the size the client asked for, so a small
// reply_size does not disturb the windows.
constexpr std::string_view kIdentification = "callsignd callsign database service";

// The call sign's bytes in a call-sign request: from offset 6 to the first
// blank or 00h.
std::string_view call_sign_bytes(std::string_view request) {
  // substr throws when the offset lies past the end, so short requests stop here.
  if (request.size() <= kCallSignOffset) return {};
  const std::string_view rest = request.substr(kCallSignOffset);
  // find gives npos when there is no such byte, so min picks whichever terminator comes first, or
  // the whole rest when there is neither.
  return rest.substr(0, std::min(rest.find(' '), rest.find('\0')));
}

// A call-sign request holds at least its call sign and the 501 bytes after.
bool is_complete_call_sign_request(std::string_view request) {
  // The trailer is counted from the call sign's end, so the length needed varies: W1AW takes 6 + 4
  // + 501 = 511 bytes. Without a terminator the call sign is the whole rest, and the sum exceeds
  // any size the request can have.
  return request.size() >= kCallSignOffset + call_sign_bytes(request).size() + kCallSignTrailer;
}

// `layout` cut to `reply_size` bytes or blank-filled to it.
std::string sized(std::string layout, std::size_t reply_size) {
  layout.resize(reply_size, ' ');
  return layout;
}

std::string malformed(const FrameHeader& header) {
  return common::answer_ax(header.ax) + std::string(header.reply_size, ' ');
}

std::string answer_request(const FrameHeader& header, std::string_view request,
                           Directory& directory) {
  if (request.empty()) return malformed(header);
  const std::string ax = common::answer_ax(header.ax);
  switch (request[0]) {
    case common::kOpeningRequestCode:
      return ax + opening_reply(header.reply_size);
    case common::kCallSignRequestCode: {
      // Leaves the switch for the malformed answer at the end.
      if (!is_complete_call_sign_request(request)) break;
      const std::string call_sign = requested_call_sign(request);
      std::optional<Station> station;
      // An empty call sign skips the look-up and gets the same blank reply as an unknown station,
      // not the malformed answer.
      if (!call_sign.empty()) station = directory.find_station(call_sign);
      return ax + call_sign_reply(station, header.reply_size);
    }
    case common::kPostalCodeRequestCode: {
      // Must come before requested_postal_code, whose substr throws on a request that ends before
      // the code's offset.
      if (request.size() < common::kPostalCodeRequestSize) break;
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

std::string answer_frame(const FrameHeader& header, std::string_view request, std::uint8_t id,
                         Directory& directory) {
  // Only the low byte selects the call; the high byte is ignored here.
  switch (header.ax & 0xFF) {
    // The one answer whose AX is not the received one: id 5 gives 5 x 256 + 1 = 1281, or 0501h.
    case common::kInstallationCheck:
      return common::answer_ax(common::frame_ax(id, common::kRequestCall)) +
             std::string(header.reply_size, ' ');
    case common::kRequestCall:
      return answer_request(header, request, directory);
    default:
      return malformed(header);
  }
}

std::string requested_call_sign(std::string_view request) {
  const std::string_view call_sign = call_sign_bytes(request);
  // Refused rather than cut, since the shortened text could be another station's call sign.
  if (call_sign.size() > common::kLongestCallSign) return {};
  return common::to_upper_ascii(call_sign);
}

std::string requested_postal_code(std::string_view request) {
  std::string code;
  for (const char c : request.substr(common::kPostalCodeOffset, common::kPostalCodeLength)) {
    // Blanks and 00h are dropped wherever they stand, so "K1A 0" gives "K1A0". The import removes
    // blanks from its codes too, which lets the two match.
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
  // Without a station every window stays blank, which is how the reply says unknown.
  if (station) {
    common::put_reply_field(reply, common::kCallSignWindow, station->call_sign);
    common::put_reply_field(reply, common::kCountryWindow, station->country);
    common::put_reply_field(reply, common::kLicenceClassWindow, station->licence_class);
    common::put_reply_field(reply, common::kFullNameWindow, station->full_name);
    common::put_reply_field(reply, common::kFirstNameWindow, station->first_name);
    common::put_reply_field(reply, common::kSurnameWindow, station->surname);
    common::put_reply_field(reply, common::kCityWindow, station->city);
    common::put_reply_field(reply, common::kStateWindow, station->state);
    // This window depends on the call sign, and it is the station's own that decides, not the text
    // requested.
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
  // An empty name is answered like an absent one, so the client is not told to expect a name that
  // is blank.
  if (place_name && !place_name->empty()) {
    // The status byte kPlaceNameFollows and the three 00h after it.
    reply.replace(0, common::kPlaceNameOffset, common::kPlaceNameOffset, '\0');
    common::put_reply_field(reply, common::kPlaceNameWindow, *place_name);
  } else {
    // Only the status byte is set; the rest of the reply stays blank.
    reply[0] = common::kNoPlaceName;
  }
  return sized(std::move(reply), reply_size);
}

}  // namespace callsignd
