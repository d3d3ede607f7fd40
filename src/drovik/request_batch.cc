// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// A batch goes in windows. A window starts at the first search not yet
// answered (the lead) and takes the searches after it up to the bounds.
// One reading of the lookup file feeds them all: the lead's splitter writes
// the spool file as its scan alone would, the others keep what their
// splitter would have spooled in memory. Then the answers are written in
// request order, the requests between the searches answered as usual, each
// held search's spooled texts written to the spool file just before its
// reply. A search dropped to keep memory bounded starts the next window.

#include "drovik/request_batch.h"

#include <optional>
#include <utility>

#include "common/byte_text.h"
#include "drovik/dispatch.h"
#include "drovik/lookup_scan.h"
#include "drovik/reply_writer.h"
#include "drovik/search.h"
#include "drovik/size_policy.h"
#include "drovik/spool_file.h"
#include "drovik/subject_words.h"

namespace drovik {
namespace {

// The return address and reply header of `message` with `to` in place of
// the call sign `from` they begin with.
void set_call_sign(const std::string& from, const std::string& to, std::string_view reply_from,
                   Message& message) {
  if (from == to) return;
  message.return_address = to + message.return_address.substr(from.size());
  message.reply_header = "SP " + message.return_address + " < " + std::string(reply_from);
}

// One search of a window and what the reading gave it.
struct WindowSearch {
  std::size_t request = 0;  // its index in the batch
  SearchRequest search;
  SearchOutcome outcome;
  std::vector<std::string> spooled;  // the texts its splitter moved out of memory
  std::size_t held = 0;              // bytes of text it holds
  bool ended = false;                // its search ended: at the size limit or the end of the file
};

// What a held search takes in memory, as allocated.
std::size_t held_bytes(const WindowSearch& search) {
  std::size_t bytes = search.outcome.result_text.capacity() + sizeof(WindowSearch);
  for (const std::string& text : search.spooled) bytes += text.capacity() + sizeof(std::string);
  return bytes;
}

class Batch {
 public:
  Batch(common::LastFileOpened& files, RunState& state, std::vector<PendingRequest>& requests,
        const AnswerHooks& hooks, const BatchBounds& bounds)
      : files_(files),
        state_(state),
        requests_(requests),
        hooks_(hooks),
        bounds_(bounds),
        prepared_(requests.size(), false),
        changed_(requests.size(), false) {}

  void run() {
    std::size_t next = 0;
    while (next < requests_.size()) {
      begin(next);
      std::vector<WindowSearch> window = window_from(next);
      if (window.size() <= 1 || shares_a_file_with_replies(window)) {
        // One search reads the file as it always did.
        answer_alone(next);
        ++next;
        continue;
      }
      next = answer_window(next, window);
    }
  }

 private:
  const Request& request(std::size_t index) const { return requests_[index].request; }

  // The searches from `first` on, up to the bound.
  std::vector<WindowSearch> window_from(std::size_t first) const {
    std::vector<WindowSearch> window;
    for (std::size_t i = first; i < requests_.size() && window.size() < bounds_.searches; ++i) {
      std::optional<SearchRequest> search = requested_search(request(i));
      if (!search) {
        if (window.empty()) break;  // the request at `first` is no search
        continue;
      }
      WindowSearch entry;
      entry.request = i;
      entry.search = std::move(*search);
      entry.outcome = empty_outcome(request(i));
      window.push_back(std::move(entry));
    }
    return window;
  }

  // A lookup file that is also written by the answers changes between the
  // searches; those go one at a time.
  bool shares_a_file_with_replies(const std::vector<WindowSearch>& window) const {
    const std::string& lookup = state_.config.lookup_path;
    const std::string& data_dir = state_.config.data_dir;
    for (const std::string& written :
         {state_.reply_file, std::string(kSpoolName), data_dir + "DROVIK.LOG",
          data_dir + "DROVIK.TRL", data_dir + "DROVIK.REP", data_dir + "ROTATE.TRL"}) {
      if (lookup == written) return true;
    }
    for (std::size_t i = window.front().request; i <= window.back().request; ++i) {
      if (reply_destination(state_.reply_file, request(i).limits) == lookup) return true;
    }
    return false;
  }

  // The request's turn: the run notes it, and its sender is looked up now,
  // as when the requests are read one at a time (the callsign service may
  // come or go during a run). Should the lookup change the call sign, the
  // return address, reply header and limits follow, and a search read
  // ahead with the old ones is answered alone.
  void begin(std::size_t index) {
    hooks_.begin(index);
    if (prepared_[index]) return;
    prepared_[index] = true;
    PendingRequest& pending = requests_[index];
    Message& message = pending.request.message;
    std::string call_sign = pending.call_sign;
    hooks_.look_up_sender(call_sign, message.sender_name);
    if (call_sign == pending.expected_call_sign) return;
    changed_[index] = true;
    set_call_sign(pending.expected_call_sign, call_sign, state_.config.reply_from, message);
    pending.request.limits =
        apply_size_policy(files_.unnoted(), state_.config, message.return_address);
  }

  void answer_alone(std::size_t index) {
    begin(index);
    const std::string status = dispatch_request(files_, state_, request(index));
    hooks_.answered(index, status);
  }

  // Reads the lookup file for the window and writes the answers from
  // `first` up to the first search dropped; returns where the next window
  // starts.
  std::size_t answer_window(std::size_t first, std::vector<WindowSearch>& window) {
    std::size_t kept = window.size();
    const std::exception_ptr failure = read_lookup_file(window, kept);
    std::size_t index = first;
    for (std::size_t k = 0; k < kept; ++k) {
      WindowSearch& search = window[k];
      for (; index < search.request; ++index) answer_alone(index);
      begin(index);
      // The lead's turn came before the window was made: only a later
      // search can have been read with a call sign that changed since.
      if (k > 0 && changed_[index]) {
        answer_alone(index++);
        continue;
      }
      if (!search.ended && failure) {
        // The reading failed before this search ended: what it spooled up
        // to there goes to the spool file, then the failure surfaces.
        replay_spool(files_, state_.config.lookup_path, search.spooled);
        std::rethrow_exception(failure);
      }
      const std::vector<std::string> none;
      const std::string status = write_search_reply(files_, state_, request(index), search.search,
                                                    search.outcome, k == 0 ? none : search.spooled);
      search = WindowSearch{};  // its memory goes
      hooks_.answered(index, status);
      ++index;
    }
    return index;
  }

  // One reading for the first `kept` searches of the window, which the
  // bound on held memory may lower. A failure while the lead's search goes
  // on is thrown, as its own scan would; a later one is returned, for the
  // searches that had not ended.
  std::exception_ptr read_lookup_file(std::vector<WindowSearch>& window, std::size_t& kept) {
    const auto file = files_.open_read(state_.config.lookup_path);
    std::vector<SearchRequest> searches;
    searches.reserve(window.size());
    for (const WindowSearch& search : window) searches.push_back(search.search);
    const SpoolSink lead_spool = spool_file_sink(files_);
    std::size_t held = 0;
    const BatchRecordSink on_accept = [&](std::size_t k, std::string_view record,
                                          std::uint64_t number) {
      if (k >= kept) return true;
      WindowSearch& search = window[k];
      const Request& asked = request(search.request);
      bool ended = false;
      if (k == 0) {
        ended =
            add_accepted_record(state_.config.bbs_call, asked, record, search.outcome, lead_spool);
      } else {
        const SpoolSink keep = [&search](std::string_view text, bool) {
          search.spooled.emplace_back(text);
          return static_cast<std::uint64_t>(text.size() + common::kCrLf.size());
        };
        ended = add_accepted_record(state_.config.bbs_call, asked, record, search.outcome, keep);
        // Text moved to the spool leaves its room behind, and a search that
        // ended needs no room to grow.
        if (search.outcome.result_text.empty() || ended) {
          search.outcome.result_text.shrink_to_fit();
        }
        held -= search.held;
        search.held = held_bytes(search);
        held += search.held;
        while (held > bounds_.held_bytes && kept > 1) {
          --kept;
          held -= window[kept].held;
          window[kept] = WindowSearch{};
        }
      }
      if (ended) {
        search.ended = true;
        search.outcome.record_number = number;
      }
      return ended || k >= kept;
    };
    try {
      const std::uint64_t records = scan_lookup_file_for_all(*file, searches, on_accept);
      for (std::size_t k = 0; k < kept; ++k) {
        if (!window[k].ended) {
          window[k].outcome.record_number = records;
          window[k].ended = true;
        }
      }
    } catch (...) {
      if (!window.front().ended) throw;
      return std::current_exception();
    }
    return nullptr;
  }

  common::LastFileOpened& files_;
  RunState& state_;
  std::vector<PendingRequest>& requests_;
  const AnswerHooks& hooks_;
  const BatchBounds& bounds_;
  std::vector<bool> prepared_;  // its turn has come
  std::vector<bool> changed_;   // its sender's lookup changed the call sign
};

}  // namespace

ReadAhead read_requests(MessageReader& reader, const std::string& noted_call_sign,
                        const CallSignForecast& forecast, common::FileSystem& files,
                        const Config& config, std::size_t most) {
  ReadAhead ahead;
  try {
    while (ahead.requests.size() < most) {
      if (reader.at_end()) return ahead;
      std::optional<Message> message = reader.read_message(config.reply_from);
      if (!message) return ahead;
      PendingRequest pending;
      pending.request.message = std::move(*message);
      pending.call_sign = noted_call_sign;
      pending.expected_call_sign = forecast(noted_call_sign);
      set_call_sign(pending.call_sign, pending.expected_call_sign, config.reply_from,
                    pending.request.message);
      split_subject(pending.request.message.subject, pending.request.words);
      pending.request.limits =
          apply_size_policy(files, config, pending.request.message.return_address);
      pending.progress = reader.progress();
      pending.position = reader.position();
      ahead.requests.push_back(std::move(pending));
    }
    ahead.more = true;
  } catch (...) {
    ahead.failure = std::current_exception();
  }
  return ahead;
}

void answer_requests(common::LastFileOpened& files, RunState& state,
                     std::vector<PendingRequest>& requests, const AnswerHooks& hooks,
                     const BatchBounds& bounds) {
  Batch(files, state, requests, hooks, bounds).run();
}

}  // namespace drovik
