// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Tests of the download's progress line and of the retries around a
// downloader.

#include "callsignd/download_progress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "callsignd/downloader.h"

namespace callsignd {
namespace {

using namespace std::chrono_literals;

// Checks the progress line as exact text, and the retries by what they leave behind: the outcome,
// the number of calls and the lengths of the pauses. The writer and the sleep are lambdas that
// record into local variables, so no terminal is needed and no test waits. A scripted downloader
// stands in for the real one and throws a given list of errors in order.
TEST(DownloadProgress, BarPercentAndBytes) {
  EXPECT_EQ("l_amat.zip [....................]   0% 0 of 200,000 bytes",
            progress_bar_text("l_amat.zip", 0, 200000));
  EXPECT_EQ("l_amat.zip [#####...............]  25% 50,000 of 200,000 bytes",
            progress_bar_text("l_amat.zip", 50000, 200000));
  // 199,999 * 20 / 200,000 is 19.99 and the percentage is 99.99; both are cut, not rounded, so the
  // full bar and 100% wait for the last byte.
  EXPECT_EQ("l_amat.zip [###################.]  99% 199,999 of 200,000 bytes",
            progress_bar_text("l_amat.zip", 199999, 200000));
  EXPECT_EQ("l_amat.zip [####################] 100% 200,000 of 200,000 bytes",
            progress_bar_text("l_amat.zip", 200000, 200000));
  EXPECT_EQ("US.zip 1,234 bytes", progress_bar_text("US.zip", 1234, -1));
}

TEST(DownloadProgress, ShownOnlyOnATerminal) {
  std::string shown;
  DownloadProgress terminal(true, [&](std::string_view text) { shown += text; });
  terminal.start("US.zip");
  terminal.update(10, 10);
  terminal.finish();
  EXPECT_EQ("\rUS.zip [####################] 100% 10 of 10 bytes  \n", shown);
  std::string none;
  DownloadProgress pipe(false, [&](std::string_view text) { none += text; });
  pipe.start("US.zip");
  pipe.update(10, 10);
  pipe.finish();
  EXPECT_EQ("", none);
}

// Fails with the errors it is given, in turn, then succeeds.
class FailingDownloader final : public Downloader {
 public:
  explicit FailingDownloader(std::vector<DownloadError> errors) : errors_(std::move(errors)) {}
  RemoteFile head(const std::string&) override {
    ++calls;
    // The call is counted before it can throw, so the count includes failures: with two errors,
    // the third call is the first to succeed.
    if (calls <= errors_.size()) throw errors_[calls - 1];
    return {};
  }
  std::optional<RemoteFile> get(const std::string& address, const RemoteFile&, const std::string&,
                                const TransferProgress&) override {
    // Goes through head so that both methods use up the same errors and the same count.
    head(address);
    return RemoteFile{};
  }
  std::size_t calls = 0;

 private:
  std::vector<DownloadError> errors_;
};

TEST(RetryingDownloader, TriesTransientFailuresAgainUpToTheLimit) {
  const DownloadError cut("cut", true);
  const DownloadError missing("404", false);
  // Three cuts use up all the attempts, and the last is followed by no pause, which leaves 3 and 6
  // seconds. A failure that is not transient ends the run at once, also after a cut that was tried
  // again.
  const struct {
    std::vector<DownloadError> errors;
    bool succeeds;
    std::size_t calls;
    std::vector<std::chrono::seconds> pauses;
  } cases[] = {
      {{}, true, 1, {}},
      {{cut}, true, 2, {3s}},
      {{cut, cut}, true, 3, {3s, 6s}},
      {{cut, cut, cut}, false, 3, {3s, 6s}},
      {{missing}, false, 1, {}},
      {{cut, missing}, false, 2, {3s}},
  };
  for (const auto& c : cases) {
    for (const bool get : {false, true}) {
      // Made anew for each run, as its count of calls also marks the next error to throw.
      FailingDownloader inner(c.errors);
      std::vector<std::chrono::seconds> pauses;
      RetryingDownloader retrying(inner,
                                  [&](std::chrono::seconds pause) { pauses.push_back(pause); });
      bool ok = true;
      try {
        if (get) {
          retrying.get("a", {}, "f", {});
        } else {
          retrying.head("a");
        }
      } catch (const DownloadError&) {
        ok = false;
      }
      EXPECT_EQ(c.succeeds, ok) << c.errors.size();
      EXPECT_EQ(c.calls, inner.calls) << c.errors.size();
      EXPECT_EQ(c.pauses, pauses) << c.errors.size();
    }
  }
}

}  // namespace
}  // namespace callsignd
