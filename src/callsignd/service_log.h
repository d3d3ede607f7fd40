// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The service's log: one line a message on standard error, prefixed
// "callsignd: ", which the journal takes when the service runs under
// systemd. Each line goes to write(2) whole, so lines never interleave.

#pragma once

#include <string_view>

namespace callsignd {

void log_line(std::string_view message);

}  // namespace callsignd
