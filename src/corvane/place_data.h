// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The place data of a station from the callsign service: city, state or
// province, a further place name (the county the service finds for a US
// postal code) and the postal code, arranged as a record's place section
// holds them. Unlike the request server's greeting, a missing service stops
// the build.

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/builder_platform.h"

namespace corvane {

inline constexpr int kDeviceUnavailable = 68;

// The place data for the 12-column call-sign field `call_field`, sent to the
// service as it stands (blank-padded, letter case as stored): the present
// fields of city, state or province, further place name and postal code,
// each but the last followed by one blank; empty when the service does not
// answer for the call sign (a call sign with a lower-case letter is never
// found). Call signs beginning with "V" get a 7-character postal code and no
// further place name. When the service is not installed, or gives no
// complete answer to a request (gone, hung, short, another AX), it beeps,
// shows "*** Sampai not installed" and throws ExecutionError 68.
std::string lookup_place_data(Platform& platform, std::string_view call_field);

// What a call-sign reply gives a record's place data: the fields up to
// the postal code (each with its blank), the postal code, and whether a
// postal-code request is to ask for a further place name.
struct PlaceParts {
  std::string place;
  std::string postal;
  bool ask_county = false;
};

// The parts `reply` (a call-sign reply, as the service gave it) holds for
// the 12-column `call_field`; all empty when it does not answer for the
// call sign.
PlaceParts place_parts(std::string_view call_field, std::string_view reply);

// The postal-code request for parts that ask for a further place name.
std::string county_request(const PlaceParts& parts);

// The place data of `parts`, with the further place name of `county_reply`
// (the postal-code reply) when they asked for one.
std::string place_data_of(const PlaceParts& parts, std::string_view county_reply = {});

// A service that is not installed or does not answer: beeps, shows
// "*** Sampai not installed" and throws ExecutionError 68.
[[noreturn]] void report_failing_service(Platform& platform);

// The further place name in a postal-code reply: when its first byte is 00h,
// the reply without its trailing blanks and its first four bytes, the last
// byte (the terminator) turned into a blank; empty otherwise, and when fewer
// than five bytes are left after the blanks. Bytes below 32 become blanks,
// so no reply can start a new line in the lookup file.
std::string further_place_name(std::string_view reply);

}  // namespace corvane
