// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "corvane/place_pipeline.h"

#include <utility>

#include "common/callsign_client.h"
#include "common/service_reply.h"
#include "corvane/enrichment.h"

namespace corvane {
namespace {

// The records a round gives slots at most, asked of the service or not.
constexpr std::size_t kRecordsPerDepth = 4;

}  // namespace

// A depth of 0 becomes 1, since round() could otherwise take no record and next() would loop for
// ever. `kept` is held by reference, so it must outlive the pipeline.
PlacePipeline::PlacePipeline(Platform& platform, const std::vector<std::string>& kept,
                             AskedRule asked, std::size_t depth)
    : platform_(platform), kept_(kept), asked_(asked), depth_(depth == 0 ? 1 : depth) {}

// Runs rounds until the front slot is settled. A front slot in kCounty needs just one more round,
// which sends its postal-code request first.
std::optional<std::string> PlacePipeline::next() {
  while (slots_.empty() || slots_.front().state == Slot::kCounty) round();
  Slot slot = std::move(slots_.front());
  slots_.pop_front();
  if (slot.state == Slot::kFailed) return std::nullopt;
  return std::move(slot.place);
}

void PlacePipeline::round() {
  std::vector<common::WindowCall> calls;
  // The slots the answers belong to, in the order of the calls.
  std::vector<Slot*> asking;
  for (Slot& slot : slots_) {
    if (slot.state != Slot::kCounty) continue;
    calls.push_back({county_request(slot.parts), common::kPostalCodeReplySize});
    asking.push_back(&slot);
  }
  // Replies below this index answer postal-code requests, those from it on call-sign requests.
  const std::size_t counties = calls.size();
  std::size_t asked = 0;
  const std::size_t first = next_record_;
  // The second limit stops a long run of records that are not asked from filling the queue: at
  // depth 64 a round takes at most 256 records.
  while (next_record_ < kept_.size() && asked < depth_ &&
         next_record_ - first < kRecordsPerDepth * depth_) {
    std::string call_field = call_field_of(kept_[next_record_++]);
    // Growing a deque at its end leaves references to its elements valid, so the pointers in
    // `asking` still hold.
    Slot& slot = slots_.emplace_back();
    // The slot stays kDone with an empty place, which keeps the record's turn in the order.
    if (!asked_(call_field)) continue;
    calls.push_back({common::call_sign_request(call_field), common::kCallSignReplySize});
    slot.call_field = std::move(call_field);
    asking.push_back(&slot);
    ++asked;
  }
  if (calls.empty()) return;
  const std::uint8_t id = common::read_service_id(platform_.env);
  // Without the service every reply is left empty, so each slot asked in this round fails below.
  const common::WindowReplies replies =
      common::service_installed(platform_.callsign, id)
          ? common::call_service_window(platform_.callsign, id, calls)
          : common::WindowReplies(calls.size());
  for (std::size_t i = 0; i < asking.size(); ++i) {
    Slot& slot = *asking[i];
    if (!replies[i]) {
      slot.state = Slot::kFailed;
    } else if (i < counties) {
      slot.place = place_data_of(slot.parts, *replies[i]);
      slot.state = Slot::kDone;
    } else {
      slot.parts = place_parts(slot.call_field, *replies[i]);
      slot.state = slot.parts.ask_county ? Slot::kCounty : Slot::kDone;
      if (slot.state == Slot::kDone) slot.place = place_data_of(slot.parts);
    }
  }
}

}  // namespace corvane
