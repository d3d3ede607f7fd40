// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// What the tests of the reply side share: a run state with one request in
// it, a platform on a scratch directory (the current directory) behind a
// file system that fails on command, and helpers that build CR LF text and
// show it with its line ends visible.

#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "common/environment.h"
#include "common/file_system.h"
#include "common/testing/fake_platform.h"
#include "common/testing/fault_file_system.h"
#include "common/testing/scratch_dir.h"
#include "drovik/run_state.h"

namespace drovik::testing {

// The lines, each followed by CR LF.
inline std::string crlf_lines(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

// The bytes with CR and LF spelled out, a new line after each LF, so that a
// failing comparison shows where the line ends differ.
inline std::string visible(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n\n";
    } else {
      out += c;
    }
  }
  return out;
}

class ReplyTest : public ::testing::Test {
 protected:
  ReplyTest() {
    state_.config.bbs_call = "N0BOARD";
    state_.config.reply_from = "QUERYX";
    state_.config.data_dir = "BBS/";
    state_.reply_file = "QUERYX.OUT";
    state_.banner = "Drovik V2.13A";
    state_.trailer_line = state_.banner;
    Request& request = state_.request;
    request.return_address = "N0CALL@N0BOARD.#NE.MA.USA.NOAM";
    request.sender_name = "Mary";
    request.subject = "S MA";
    request.reply_header = "SP N0CALL@N0BOARD.#NE.MA.USA.NOAM < QUERYX";
    request.status = "OK";
    request.reply_size_limit = 1500;
    request.split_size = 900;
    std::filesystem::create_directory("BBS");
  }

  // The scratch directory's files, past the faults.
  void write(const std::string& name, std::string_view bytes) { scratch_.write(name, bytes); }
  std::string read(const std::string& name) { return scratch_.read(name); }
  bool exists(const std::string& name) { return scratch_.exists(name); }

  common::testing::ScratchDir scratch_;
  std::unique_ptr<common::FileSystem> disk_ = common::make_posix_file_system();
  common::testing::FaultFileSystem faults_{*disk_};
  common::testing::FakeConsole console_;
  common::testing::FixedClock clock_;
  common::testing::FixedMemory memory_;
  common::testing::AbsentService callsign_;
  common::MapEnvironment env_;
  Platform platform_{faults_, console_, clock_, memory_, callsign_, env_};
  RunState state_;
};

}  // namespace drovik::testing
