// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// What the tests of the reply side share: a run state and one request, a platform on a scratch
// directory (the current directory) behind a file system that fails on command, and helpers that
// build CR LF text and show it with its line ends visible.

#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>

#include "common/execution_error.h"
#include "common/last_file_opened.h"
#include "common/testing/scratch_dir.h"
#include "common/testing/visible_bytes.h"
#include "drovik/request.h"
#include "drovik/run_state.h"
#include "drovik/testing/fake_run_platform.h"

namespace drovik::testing {

// The header line of every reply to the fixture's request.
inline constexpr const char* kHeader = "SP N0CALL@N0BOARD.#NE.MA.USA.NOAM < QUERYX";

// A whole message an earlier run left in the reply file.
inline const std::string kEarlierReply = "SP N0CALL < QUERYX\r\nearlier reply\r\n/EX\r\n";

using common::testing::crlf_lines;
using common::testing::visible;

class ReplyTest : public ::testing::Test {
 protected:
  ReplyTest() {
    state_.config.bbs_call = "N0BOARD";
    state_.config.reply_from = "QUERYX";
    state_.config.data_dir = "BBS/";
    state_.reply_file = "QUERYX.OUT";
    state_.banner = "Drovik V2.13A";
    state_.trailer_line = state_.banner;
    request_.message.return_address = "N0CALL@N0BOARD.#NE.MA.USA.NOAM";
    request_.message.sender_name = "Mary";
    request_.message.subject = "S MA";
    request_.message.reply_header = kHeader;
    request_.limits.reply_size_limit = 1500;
    request_.limits.split_size = 900;
    std::filesystem::create_directory("BBS");
  }

  // The scratch directory's files, past the faults.
  void write(const std::string& name, std::string_view bytes) { scratch_.write(name, bytes); }
  std::string read(const std::string& name) { return scratch_.read(name); }
  bool exists(const std::string& name) { return scratch_.exists(name); }

  // Runs `send`, which writes one reply of `length` bytes to QUERYX.OUT,
  // with no room on the disk, room for half the reply and for all but its
  // last byte, each with the reply file absent and present: every time it
  // must throw a full disk and leave the reply file exactly as it was.
  // Then it runs with room for the whole reply, which must be written.
  template <typename Send>
  void expect_full_disk_leaves_reply_file(std::size_t length, Send send) {
    const std::string& earlier = kEarlierReply;
    for (const bool existed : {false, true}) {
      for (const std::size_t room : {std::size_t{0}, length / 2, length - 1}) {
        std::filesystem::remove("QUERYX.OUT");
        if (existed) write("QUERYX.OUT", earlier);
        fake_.faults.fill_disk_after(room);
        try {
          send();
          ADD_FAILURE() << "no failure with room for " << room;
        } catch (const common::ExecutionError& e) {
          EXPECT_EQ(common::kDiskFull, e.code()) << room;
        }
        EXPECT_EQ(existed, exists("QUERYX.OUT")) << "room " << room;
        if (existed) {
          EXPECT_EQ(earlier, read("QUERYX.OUT")) << "room " << room;
        }
      }
    }
    std::filesystem::remove("QUERYX.OUT");
    fake_.faults.fill_disk_after(length);
    send();
    EXPECT_EQ(length, read("QUERYX.OUT").size());
    fake_.faults.fill_disk_after(std::numeric_limits<std::uint64_t>::max());
  }

  common::testing::ScratchDir scratch_;
  FakeRunPlatform fake_{FakeRunPlatform::Files::kWithFaults};
  // The faulty files, with the name an error record would show.
  common::LastFileOpened files_{fake_.platform.files};
  RunState state_;
  Request request_;
};

}  // namespace drovik::testing
