// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The SHA-256 digest of a file's bytes, through OpenSSL's libcrypto: what
// the update notes of each file it downloads, and checks a kept copy by.

#pragma once

#include <optional>
#include <string>

namespace callsignd {

// The digest of the regular file at `path`, in lower-case hex; nothing
// when there is no regular file there (a link is not followed) or it
// cannot be read to its end.
std::optional<std::string> file_sha256(const std::string& path);

}  // namespace callsignd
