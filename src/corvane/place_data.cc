// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "corvane/place_data.h"

#include <optional>
#include <utility>

#include "common/byte_text.h"
#include "common/callsign_client.h"
#include "common/execution_error.h"
#include "common/service_reply.h"

namespace corvane {
namespace {

// How much of the postal code the postal-code request carries.
constexpr std::size_t kPostalPrefix = 5;

// A field with the blank that follows it, or nothing.
std::string with_blank(std::string field) {
  if (!field.empty()) field += ' ';
  return field;
}

// The service gone, hung or answering short: the build stops, whichever
// call of a record it was.
[[noreturn]] void service_failed(Platform& platform) {
  platform.console.bell();
  platform.console.write_line("*** Sampai not installed");
  throw common::ExecutionError(kDeviceUnavailable, "the callsign service");
}

// A request call that must be answered.
std::string ask_service(Platform& platform, std::uint8_t id, std::string_view request,
                        std::size_t reply_size) {
  std::optional<std::string> reply =
      common::call_service(platform.callsign, id, request, reply_size);
  if (!reply) service_failed(platform);
  return std::move(*reply);
}

std::string ask_postal_code(Platform& platform, std::uint8_t id, std::string_view postal_code) {
  return further_place_name(ask_service(platform, id, common::postal_code_request(postal_code),
                                        common::kPostalCodeReplySize));
}

}  // namespace

std::string further_place_name(std::string_view reply) {
  if (reply.empty() || reply.front() != common::kPlaceNameFollows) return {};
  const std::string_view kept = common::trim_trailing_blanks(reply);
  if (kept.size() <= common::kPlaceNameOffset) return {};
  std::string name(kept.substr(common::kPlaceNameOffset));
  name.back() = ' ';
  for (char& c : name) {
    if (common::byte_value(c) < ' ') c = ' ';
  }
  return name;
}

std::string lookup_place_data(Platform& platform, std::string_view call_field) {
  const std::string_view call_sign = common::trim_blanks(call_field);
  const std::uint8_t id = common::read_service_id(platform.env);
  if (!common::service_installed(platform.callsign, id)) service_failed(platform);
  const std::string reply = common::to_upper_ascii(
      ask_service(platform, id, common::call_sign_request(call_field), common::kCallSignReplySize));
  if (call_sign.empty() || reply.find(call_sign) == std::string::npos) return {};
  std::string place = with_blank(common::reply_field(reply, common::kCityWindow));
  place += with_blank(common::reply_field(reply, common::kStateWindow));
  const std::string postal = common::reply_field(reply, common::postal_code_window(call_sign));
  // A Canadian postal code has no further place name.
  if (call_sign.front() == 'V') return place + postal;
  if (postal.size() >= kPostalPrefix)
    place += ask_postal_code(platform, id, postal.substr(0, kPostalPrefix));
  return place + postal;
}

}  // namespace corvane
