// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// What a download shows on a terminal: one line rewritten in place, a bar,
// the percentage and the bytes done of the total, at most a few times a
// second; nothing when standard error is not a terminal.

#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace callsignd {

// The line for `done` of `total` bytes (-1 when the total is unknown) of
// the file `name`: "l_amat.zip [#####...............]  25% 50,000 of 200,000 bytes".
std::string progress_bar_text(std::string_view name, std::uint64_t done, std::int64_t total);

class DownloadProgress {
 public:
  using Writer = std::function<void(std::string_view)>;
  DownloadProgress(bool show, Writer write) : show_(show), write_(std::move(write)) {}

  // A transfer of `name` starts.
  void start(std::string_view name);
  // Bytes done of the total (-1 when unknown).
  void update(std::uint64_t done, std::int64_t total);
  // Ends the line, if one was shown.
  void finish();

 private:
  bool show_;
  Writer write_;
  std::string name_;
  std::chrono::steady_clock::time_point shown_;
  bool line_open_ = false;
};

}  // namespace callsignd
