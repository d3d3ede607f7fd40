// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The service's log: one line a message on standard error, prefixed
// "callsignd: ", which the journal takes when the service runs under
// systemd. Each line goes to write(2) whole, so lines never interleave, and
// logging never throws, so a failure can always be told.

#pragma once

#include <exception>
#include <string_view>

namespace callsignd {

// "callsignd: " and `message`.
void log_line(std::string_view message) noexcept;

// "callsignd: ", `message`, then `detail`, so that the caller need not join
// them, which could throw: log_line("closed a connection: ", error_text(e)).
void log_line(std::string_view message, std::string_view detail) noexcept;

// What `error` says, in the log's words: "out of memory" for a failed
// allocation, its what() otherwise.
std::string_view error_text(const std::exception& error) noexcept;

}  // namespace callsignd
