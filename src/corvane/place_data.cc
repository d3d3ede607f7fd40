// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "corvane/place_data.h"

#include <optional>
#include <utility>

#include "common/byte_text.h"
#include "common/callsign_client.h"
#include "common/execution_error.h"

namespace corvane {
namespace {

constexpr std::size_t kCityPosition = 121;
constexpr std::size_t kCityWidth = 21;
constexpr std::size_t kStatePosition = 142;
constexpr std::size_t kStateWidth = 3;
constexpr std::size_t kPostalPosition = 145;
constexpr std::size_t kPostalWidth = 6;
constexpr std::size_t kCanadianPostalWidth = 7;
constexpr std::size_t kPostalPrefix = 5;
constexpr std::size_t kPostalReplyHead = 4;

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
  if (reply.empty() || reply.front() != '\0') return {};
  const std::string_view kept = common::trim_trailing_blanks(reply);
  if (kept.size() <= kPostalReplyHead) return {};
  std::string name(kept.substr(kPostalReplyHead));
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
  std::string place = with_blank(common::reply_field(reply, kCityPosition, kCityWidth));
  place += with_blank(common::reply_field(reply, kStatePosition, kStateWidth));
  if (call_sign.front() == 'V') {
    return place + common::reply_field(reply, kPostalPosition, kCanadianPostalWidth);
  }
  const std::string postal = common::reply_field(reply, kPostalPosition, kPostalWidth);
  if (postal.size() >= kPostalPrefix)
    place += ask_postal_code(platform, id, postal.substr(0, kPostalPrefix));
  return place + postal;
}

}  // namespace corvane
