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

// The place data of a call-sign reply up to the postal code, and the
// postal code; `ask_county` when the postal code calls for a further place
// name.
struct PlaceParts {
  std::string place;
  std::string postal;
  bool ask_county = false;
};

// Empty parts when `reply` does not answer for the call sign.
PlaceParts place_parts(std::string_view call_field, std::string_view reply_bytes) {
  const std::string_view call_sign = common::trim_blanks(call_field);
  const std::string reply = common::to_upper_ascii(reply_bytes);
  if (call_sign.empty() || reply.find(call_sign) == std::string::npos) return {};
  PlaceParts parts;
  parts.place = with_blank(common::reply_field(reply, common::kCityWindow));
  parts.place += with_blank(common::reply_field(reply, common::kStateWindow));
  parts.postal = common::reply_field(reply, common::postal_code_window(call_sign));
  // A Canadian postal code has no further place name.
  parts.ask_county = call_sign.front() != 'V' && parts.postal.size() >= kPostalPrefix;
  return parts;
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

void report_failing_service(Platform& platform) {
  platform.console.bell();
  platform.console.write_line("*** Sampai not installed");
  throw common::ExecutionError(kDeviceUnavailable, "the callsign service");
}

std::vector<std::optional<std::string>> lookup_place_window(
    Platform& platform, const std::vector<std::string>& call_fields) {
  std::vector<std::optional<std::string>> places(call_fields.size());
  const std::uint8_t id = common::read_service_id(platform.env);
  if (call_fields.empty() || !common::service_installed(platform.callsign, id)) return places;
  std::vector<common::WindowCall> calls;
  calls.reserve(call_fields.size());
  for (const std::string& field : call_fields) {
    calls.push_back({common::call_sign_request(field), common::kCallSignReplySize});
  }
  const common::WindowReplies replies = common::call_service_window(platform.callsign, id, calls);
  std::vector<PlaceParts> parts;
  parts.reserve(call_fields.size());
  calls.clear();
  for (std::size_t i = 0; i < call_fields.size() && replies[i]; ++i) {
    parts.push_back(place_parts(call_fields[i], *replies[i]));
    if (parts.back().ask_county) {
      calls.push_back({common::postal_code_request(parts.back().postal.substr(0, kPostalPrefix)),
                       common::kPostalCodeReplySize});
    }
  }
  const common::WindowReplies counties =
      calls.empty() ? common::WindowReplies{}
                    : common::call_service_window(platform.callsign, id, calls);
  std::size_t county = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    PlaceParts& part = parts[i];
    if (part.ask_county) {
      if (!counties[county]) break;
      part.place += further_place_name(*counties[county++]);
    }
    places[i] = part.place + part.postal;
  }
  return places;
}

std::string lookup_place_data(Platform& platform, std::string_view call_field) {
  std::optional<std::string> place =
      lookup_place_window(platform, {std::string(call_field)}).front();
  if (!place) report_failing_service(platform);
  return std::move(*place);
}

}  // namespace corvane
