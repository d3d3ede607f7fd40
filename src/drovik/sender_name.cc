// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The sender-name lookup: the installation check, the opening request, the
// call-sign request, and the first name read from the reply and capitalised
// for the greeting.

#include "drovik/sender_name.h"

#include <string_view>

#include "common/byte_text.h"
#include "common/callsign_client.h"

namespace drovik {
namespace {

// Where the service puts the first name in its call-sign reply.
constexpr std::size_t kFirstNamePosition = 71;
constexpr std::size_t kFirstNameWidth = 12;

void send_opening_request(common::CallsignTransport& service, std::uint8_t id) {
  // The service expects it before a lookup; its reply carries nothing we use.
  common::call_service(service, id, common::opening_request(), common::kOpeningReplySize);
}

// The call-sign reply, upper-cased so that it matches the upper-case call.
std::string ask_for_call_sign(common::CallsignTransport& service, std::uint8_t id,
                              std::string_view call_sign) {
  return common::to_upper_ascii(common::call_service(
      service, id, common::call_sign_request(call_sign), common::kCallSignReplySize));
}

// Lower case but for the first character and each one right after a blank;
// a hyphen does not start a capital, so JEAN-PAUL gives Jean-paul.
std::string capitalise(std::string_view name) {
  std::string out = common::to_lower_ascii(name);
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i == 0 || out[i - 1] == ' ') out[i] = common::to_upper_ascii(out.substr(i, 1))[0];
  }
  return out;
}

// The first name the reply gives, or empty when the reply does not answer
// for `call_sign` at all.
std::string first_name_in(std::string_view reply, std::string_view call_sign) {
  if (reply.find(call_sign) == std::string_view::npos) return {};
  return capitalise(common::reply_field(reply, kFirstNamePosition, kFirstNameWidth));
}

}  // namespace

void lookup_sender_name(Platform& platform, std::string& call_sign, std::string& sender_name) {
  const std::uint8_t id = common::read_service_id(platform.env);
  if (!common::service_installed(platform.callsign, id)) {
    sender_name.clear();
    return;
  }
  send_opening_request(platform.callsign, id);
  const std::string upper_call = common::to_upper_ascii(call_sign);
  const std::string reply = ask_for_call_sign(platform.callsign, id, upper_call);
  call_sign = upper_call;
  sender_name = first_name_in(reply, call_sign);
}

bool has_name(std::string_view sender_name) { return common::compares_greater(sender_name, "  "); }

}  // namespace drovik
