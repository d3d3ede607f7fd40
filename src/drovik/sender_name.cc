// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The sender-name lookup: the installation check, the opening request, the
// call-sign request, and the first name read from the reply and capitalised
// for the greeting.

#include "drovik/sender_name.h"

#include <string_view>

#include "common/byte_text.h"
#include "common/callsign_client.h"
#include "common/service_reply.h"

namespace drovik {
namespace {

// The service expects it before a lookup; its reply carries nothing we
// use, but a service that does not answer it is failing: false then.
bool send_opening_request(common::CallsignTransport& service, std::uint8_t id) {
  return common::call_service(service, id, common::opening_request(), common::kOpeningReplySize)
      .has_value();
}

// The call-sign reply, upper-cased so that it matches the upper-case call;
// empty when the service gave no answer, which then knows no name.
std::string ask_for_call_sign(common::CallsignTransport& service, std::uint8_t id,
                              std::string_view call_sign) {
  return common::to_upper_ascii(common::call_service(service, id,
                                                     common::call_sign_request(call_sign),
                                                     common::kCallSignReplySize)
                                    .value_or(""));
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
  return capitalise(common::reply_field(reply, common::kFirstNameWindow));
}

}  // namespace

void lookup_sender_name(Platform& platform, std::string& call_sign, std::string& sender_name) {
  const std::uint8_t id = common::read_service_id(platform.env);
  if (!common::service_installed(platform.callsign, id)) {
    sender_name.clear();
    return;
  }
  call_sign = common::to_upper_ascii(call_sign);
  // A service that fails part-way is as silent as a missing one: no name,
  // and no second wait on it for this sender.
  if (!send_opening_request(platform.callsign, id)) {
    sender_name.clear();
    return;
  }
  const std::string reply = ask_for_call_sign(platform.callsign, id, call_sign);
  sender_name = first_name_in(reply, call_sign);
}

std::string looked_up_call_sign(Platform& platform, std::string_view call_sign) {
  const std::uint8_t id = common::read_service_id(platform.env);
  if (!common::service_installed(platform.callsign, id)) return std::string(call_sign);
  return common::to_upper_ascii(call_sign);
}

bool has_name(std::string_view sender_name) { return common::compares_greater(sender_name, "  "); }

}  // namespace drovik
