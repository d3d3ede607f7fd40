// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The place data of the enrichment pass, with many look-ups in flight on
// the service's one connection. A round sends one window: the postal-code
// requests that the previous round's call-sign replies called for, then
// the call-sign requests of the next records to ask, up to `depth` of
// them; the answers come back in that order. Each round begins with the
// installation check, which a kept connection answers from its own state.
// The place data come out in the order of the kept lines, each once all
// its answers are in: a record waits a round for its further place name,
// and the records after it wait with it.

#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "corvane/builder_platform.h"
#include "corvane/place_data.h"

namespace corvane {

class PlacePipeline {
 public:
  // Which call fields are asked of the service.
  using AskedRule = bool (*)(const std::string& call_field);

  // The place data of the records of the kept lines `kept`, of which those
  // whose call field (call_field_of) `asked` tells are asked.
  PlacePipeline(Platform& platform, const std::vector<std::string>& kept, AskedRule asked,
                std::size_t depth);

  // The place data of the next record, in order: empty for a record not
  // asked or not known to the service; nothing for one whose requests did
  // not all get an answer (the service is missing or failing). At most one
  // call a record.
  std::optional<std::string> next();

 private:
  struct Slot {
    enum State { kDone, kCounty, kFailed } state = kDone;
    std::string call_field;
    PlaceParts parts;   // kCounty: what the call-sign reply gave
    std::string place;  // kDone: the place data
  };

  // One window: sends the owed postal-code requests and the call-sign
  // requests of the next records, and reads their answers.
  void round();

  Platform& platform_;
  const std::vector<std::string>& kept_;
  AskedRule asked_;
  std::size_t depth_;
  std::size_t next_record_ = 0;  // the first record without a slot
  std::deque<Slot> slots_;       // the records given a slot and not yet taken
};

}  // namespace corvane
