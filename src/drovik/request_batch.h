// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The requests of a run answered in batches: the messages are read ahead,
// the searches among them share one reading of the lookup file, and the
// answers are then written one after the other in request order, each
// exactly as if its request had been answered alone. A failure surfaces at
// the request where answering them one by one would have met it.

#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "common/file_system.h"
#include "common/last_file_opened.h"
#include "drovik/config.h"
#include "drovik/message_reader.h"
#include "drovik/request.h"
#include "drovik/run_state.h"

namespace drovik {

// One request read ahead, with where the request file stood once it was
// read: what a copy of the unanswered messages needs while it is answered.
struct PendingRequest {
  // Read ahead with the call sign the sender lookup is expected to give and
  // no sender name: the sender is looked up at the request's turn.
  Request request;
  std::string call_sign;  // as read
  std::string expected_call_sign;
  RequestProgress progress;
  std::uint64_t position = 0;
};

// Requests read ahead, and what stopped the reading.
struct ReadAhead {
  std::vector<PendingRequest> requests;
  // What reading (or sizing) the next request threw; it belongs after the
  // answers of `requests`.
  std::exception_ptr failure;
  bool more = false;  // the file may hold more requests
};

// The call sign the sender lookup is expected to give for one as read.
using CallSignForecast = std::function<std::string(const std::string& call_sign)>;

// Reads up to `most` requests from `reader`: each message, its subject
// words and its sender's limits (TESSEL.CFG), as the run takes them, with
// the call sign `forecast` gives. The reader's sender lookup only notes the
// call sign in `noted_call_sign`. A failure ends the reading and is kept,
// not thrown.
ReadAhead read_requests(MessageReader& reader, const std::string& noted_call_sign,
                        const CallSignForecast& forecast, common::FileSystem& files,
                        const Config& config, std::size_t most);

// What the run does around each answer: `begin` at request k's turn,
// before its sender is looked up through `look_up_sender` and before its
// answer is written or its scan starts, `answered` once it is written, with
// its status.
struct AnswerHooks {
  std::function<void(std::size_t index)> begin;
  SenderLookup look_up_sender;
  std::function<void(std::size_t index, const std::string& status)> answered;
};

// How far a batch may go before it falls back to more readings of the
// lookup file.
struct BatchBounds {
  std::size_t searches = 4096;       // searches sharing one reading
  std::size_t held_bytes = 3 << 19;  // reply text held for the searches after the first
};

// Answers `requests` in order, the writes exactly those of answering them
// one after the other. The first search of each reading spools as it goes;
// the others hold their reply text until their turn, and when they hold
// more than the bounds allow, the last of them wait for another reading.
// Throws at the request whose answer fails.
void answer_requests(common::LastFileOpened& files, RunState& state,
                     std::vector<PendingRequest>& requests, const AnswerHooks& hooks,
                     const BatchBounds& bounds = {});

}  // namespace drovik
