// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The fixed reply to a request whose type the search does not know.

#pragma once

#include <string>
#include <string_view>

#include "drovik/request.h"

namespace drovik {

// The status the activity log gives such a request.
inline constexpr const char* kNotRecognizedStatus = "Not recognized ";

// The explanation for `request`, a whole message for the reply file (never
// a hold file): it names `bbs_call` and ends with `trailer_line` as it
// stands, without rotation.
std::string not_recognized_reply(std::string_view bbs_call, std::string_view trailer_line,
                                 const Request& request);

}  // namespace drovik
