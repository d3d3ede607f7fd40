// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// What the tests of the reply side share: a run state with one request in
// it, a platform on a scratch directory that is the current directory, and
// helpers that build CR LF text and show it with its line ends visible.

#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "common/environment.h"
#include "common/file_system.h"
#include "common/testing/fake_platform.h"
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

// A fresh directory entered as the current directory for one test.
class LocalScratchDir {
 public:
  LocalScratchDir() : old_cwd_(std::filesystem::current_path()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/drovik-reply-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    std::filesystem::current_path(path_);
  }
  ~LocalScratchDir() {
    std::error_code ignored;
    std::filesystem::current_path(old_cwd_, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  LocalScratchDir(const LocalScratchDir&) = delete;
  LocalScratchDir& operator=(const LocalScratchDir&) = delete;

 private:
  std::filesystem::path old_cwd_;
  std::string path_;
};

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

  void write(const std::string& name, std::string_view bytes) {
    const std::unique_ptr<common::WritableFile> file =
        disk_->open_write(name, common::WriteMode::kTruncate);
    file->append(bytes);
    file->close();
  }

  std::string read(const std::string& name) {
    const std::unique_ptr<common::ReadableFile> file = disk_->open_read(name);
    std::string bytes(file->size(), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
      const std::size_t step = file->read(bytes.data() + got, bytes.size() - got);
      if (step == 0) break;
      got += step;
    }
    bytes.resize(got);
    return bytes;
  }

  bool exists(const std::string& name) { return disk_->exists(name); }

  LocalScratchDir scratch_;
  std::unique_ptr<common::FileSystem> disk_ = common::make_posix_file_system();
  common::testing::FakeConsole console_;
  common::testing::FixedClock clock_;
  common::testing::FixedMemory memory_;
  common::testing::AbsentService callsign_;
  common::MapEnvironment env_;
  Platform platform_{*disk_, console_, clock_, memory_, callsign_, env_};
  RunState state_;
};

}  // namespace drovik::testing
