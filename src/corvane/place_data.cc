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
  // An empty field gets no blank, so a missing city or state leaves no gap in the joined text.
  if (!field.empty()) field += ' ';
  return field;
}

// A request call that must be answered.
std::string ask_service(Platform& platform, std::uint8_t id, std::string_view request,
                        std::size_t reply_size) {
  std::optional<std::string> reply =
      common::call_service(platform.callsign, id, request, reply_size);
  // report_failing_service always throws, so the reply is dereferenced only when there is one.
  if (!reply) report_failing_service(platform);
  return std::move(*reply);
}

}  // namespace

std::string further_place_name(std::string_view reply) {
  if (reply.empty() || reply.front() != common::kPlaceNameFollows) return {};
  const std::string_view kept = common::trim_trailing_blanks(reply);
  // Without this test a reply that ends at or before the offset would make substr throw or leave
  // `name` empty, and back() needs at least one character.
  if (kept.size() <= common::kPlaceNameOffset) return {};
  std::string name(kept.substr(common::kPlaceNameOffset));
  // The last non-blank character of the reply gives way to the blank that parts the name from the
  // postal code in place_data_of: "HARTFORD;" becomes "HARTFORD ".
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

PlaceParts place_parts(std::string_view call_field, std::string_view reply_bytes) {
  const std::string_view call_sign = common::trim_blanks(call_field);
  const std::string reply = common::to_upper_ascii(reply_bytes);
  // The emptiness test is needed because find gives 0 for an empty string, which would accept
  // every reply, and because front() is read below. Only the reply is raised to upper case, so a
  // call sign with lower-case letters is not found in it.
  if (call_sign.empty() || reply.find(call_sign) == std::string::npos) return {};
  PlaceParts parts;
  parts.place = with_blank(common::reply_field(reply, common::kCityWindow));
  parts.place += with_blank(common::reply_field(reply, common::kStateWindow));
  parts.postal = common::reply_field(reply, common::postal_code_window(call_sign));
  // A Canadian postal code has no further place name.
  parts.ask_county = call_sign.front() != 'V' && parts.postal.size() >= kPostalPrefix;
  return parts;
}

std::string county_request(const PlaceParts& parts) {
  // place_parts sets ask_county only for a postal code of five characters or more, so the prefix
  // is always full: "061111494" asks for "06111".
  return common::postal_code_request(parts.postal.substr(0, kPostalPrefix));
}

std::string place_data_of(const PlaceParts& parts, std::string_view county_reply) {
  if (!parts.ask_county) return parts.place + parts.postal;
  // The two leading parts bring their own trailing blanks: "NEWINGTON CT ", "HARTFORD " and
  // "06111" give "NEWINGTON CT HARTFORD 06111".
  return parts.place + further_place_name(county_reply) + parts.postal;
}

std::string lookup_place_data(Platform& platform, std::string_view call_field) {
  const std::uint8_t id = common::read_service_id(platform.env);
  // Tested before the first request, so an absent service ends in the same report as an unanswered
  // call.
  if (!common::service_installed(platform.callsign, id)) report_failing_service(platform);
  const PlaceParts parts = place_parts(
      call_field,
      ask_service(platform, id, common::call_sign_request(call_field), common::kCallSignReplySize));
  // The second request is built from the first reply, so the two cannot be sent together.
  if (!parts.ask_county) return place_data_of(parts);
  return place_data_of(
      parts, ask_service(platform, id, county_request(parts), common::kPostalCodeReplySize));
}

}  // namespace corvane
