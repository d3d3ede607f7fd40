// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The request being answered, as every answer reads it: the message the
// reader took, the words of its subject and what the size policy allows
// its sender.

#pragma once

#include <array>
#include <string>

#include "drovik/message_reader.h"
#include "drovik/size_policy.h"

namespace drovik {

// The request being answered: its message, the words of its subject
// (words[0] is the first) and the sender's limits.
struct Request {
  Message message;
  std::array<std::string, 7> words;
  SizeLimits limits;
};

}  // namespace drovik
