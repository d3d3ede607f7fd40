// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The greeting's first name: asks the callsign service what it knows of the
// sender's call sign.

#pragma once

#include <string>
#include <string_view>

#include "drovik/platform.h"

namespace drovik {

// Asks the service for `call_sign`'s first name. When the service is
// installed, `call_sign` comes back upper-cased and `sender_name` holds the
// name capitalised after each blank (MARY ANN gives Mary Ann), or is empty
// when the service does not know the call sign or gives no answer to a
// request (a service failing part-way is silent). When it is not installed,
// `call_sign` is left as it was and `sender_name` is emptied, so no sender is
// greeted with the name of an earlier one.
void lookup_sender_name(Platform& platform, std::string& call_sign, std::string& sender_name);

// The call sign lookup_sender_name would give back for `call_sign` were it
// asked now: upper-cased when the service is installed, else as it is.
std::string looked_up_call_sign(Platform& platform, std::string_view call_sign);

// Whether `sender_name` is greeted by the information file and the
// not-recognized reply: when it sorts after two blanks, byte by byte. So an
// empty name, one or two blanks, and a name that begins with a byte below
// the blank (or with a blank and such a byte) are not; three blanks are.
bool has_name(std::string_view sender_name);

}  // namespace drovik
