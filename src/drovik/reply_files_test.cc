// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The reply files a killed run can leave with half a message at their end:
// where the last whole message ends, how a torn file is cut back and its
// cut bytes kept, and that a reply goes to the file in one piece.

#include "drovik/reply_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/file_system.h"
#include "common/testing/scratch_dir.h"
#include "common/testing/visible_bytes.h"

namespace drovik {
namespace {

using common::testing::visible;

const std::string kWhole = "SP N0CALL < QUERYX\r\nAccepted > S MA\r\n\r\nbody\r\n/EX\r\n";

TEST(WholeMessagesLength, EndsAfterTheLastEndLineThatStartsALine) {
  const struct {
    std::string bytes;
    std::uint64_t offset;
    std::size_t expected;
  } cases[] = {
      {"", 0, 0},
      {kWhole, 0, kWhole.size()},
      {kWhole + "SP K1ABC < QUERYX\r\nAcc", 0, kWhole.size()},
      {kWhole + kWhole + "SP", 0, 2 * kWhole.size()},
      {"/EX\r\n", 0, 5},
      {"/EX\r\n", 7, 0},                     // its line may start before the bytes seen
      {"\n/EX\r\nX", 7, 6},                  // here it does
      {kWhole + "/EX\r", 0, kWhole.size()},  // no LF: torn
      {"body/EX\r\n", 0, 0},                 // not at the start of a line
      {"A\r\n/ex\r\n", 0, 0},                // the writer always spells it /EX
      {"A\r\n/EX\r\nB\r\n/EXIT\r\n", 0, 8},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, whole_messages_length(c.bytes, c.offset)) << visible(c.bytes);
  }
}

TEST(CutFileName, TakesTheExtensionCut) {
  EXPECT_EQ("QUERYX.CUT", cut_file_name("QUERYX.OUT"));
  EXPECT_EQ("900.CUT", cut_file_name("900.OUT"));
  EXPECT_EQ("2.5.CUT", cut_file_name("2.5.OUT"));
  EXPECT_EQ("ALT.CUT", cut_file_name("ALT"));
}

class ReplyFilesTest : public ::testing::Test {
 protected:
  void append(const std::string& name, std::string_view messages) {
    replies_.append(*files_, name, messages);
  }

  common::testing::ScratchDir dir_;
  std::unique_ptr<common::FileSystem> files_ = common::make_posix_file_system();
  ReplyFiles replies_;
};

TEST_F(ReplyFilesTest, TornFileIsCutBackAndItsTailKeptBesideIt) {
  // Torn ends of every kind, one far past a read block, one with no whole
  // message before it.
  const std::string big(200000, 'x');
  const std::vector<std::pair<std::string, std::string>> files = {
      {kWhole, "SP K1ABC < QUERYX\r\nAccepted > H NY\r\n\r\n"},
      {kWhole, big + "\r\n/EX"},
      {"", "SP K1ABC < QUERYX\r\n" + big},
      {big + "\r\n/EX\r\n", "/EX\r"},
      // The last end line straddles two read blocks.
      {std::string(65533, 'y') + "\n/EX\r\n", "SP torn"},
  };
  for (const auto& [whole, torn] : files) {
    dir_.write("QUERYX.OUT", whole + torn);
    dir_.write("QUERYX.CUT", "earlier cut\r\n");
    ReplyFiles replies;
    replies.append(*files_, "QUERYX.OUT", kWhole);
    // Compared whole, shown by their starts: some are large.
    EXPECT_TRUE(whole + kWhole == dir_.read("QUERYX.OUT")) << visible(torn.substr(0, 40));
    EXPECT_TRUE("earlier cut\r\n" + torn == dir_.read("QUERYX.CUT")) << visible(torn.substr(0, 40));
  }
}

TEST_F(ReplyFilesTest, WholeFileIsOnlyAppendedTo) {
  for (const std::string& before : {std::string(), kWhole, kWhole + kWhole}) {
    if (!before.empty()) dir_.write("900.OUT", before);
    ReplyFiles replies;
    replies.append(*files_, "900.OUT", kWhole);
    EXPECT_EQ(before + kWhole, dir_.read("900.OUT"));
    EXPECT_FALSE(dir_.exists("900.CUT"));
  }
}

// What a run appends is its own; only what was there before it is mended.
TEST_F(ReplyFilesTest, EachFileIsMendedOnceARun) {
  dir_.write("QUERYX.OUT", kWhole + "SP torn");
  append("QUERYX.OUT", kWhole);
  append("QUERYX.OUT", "SP part one of a reply written in two pieces\r\n");
  append("QUERYX.OUT", kWhole);
  EXPECT_EQ(kWhole + kWhole + "SP part one of a reply written in two pieces\r\n" + kWhole,
            dir_.read("QUERYX.OUT"));
  EXPECT_EQ("SP torn", dir_.read("QUERYX.CUT"));
}

// Counts the appends that reach the file.
class CountingFileSystem final : public common::FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  std::unique_ptr<common::WritableFile> open_write(const std::string& name,
                                                   common::WriteMode mode) override {
    class Counted final : public common::WritableFile {
     public:
      Counted(std::unique_ptr<common::WritableFile> file, int& appends)
          : file_(std::move(file)), appends_(appends) {}
      void append(std::string_view bytes) override {
        ++appends_;
        file_->append(bytes);
      }
      void sync() override { file_->sync(); }
      void close() override { file_->close(); }

     private:
      std::unique_ptr<common::WritableFile> file_;
      int& appends_;
    };
    return std::make_unique<Counted>(FileSystemWrapper::open_write(name, mode), appends);
  }
  int appends = 0;
};

TEST_F(ReplyFilesTest, ALargeReplyGoesToTheFileInOnePiece) {
  CountingFileSystem counting(*files_);
  const std::string reply = "SP N0CALL < QUERYX\r\n" + std::string(3 << 20, 'r') + "\r\n/EX\r\n";
  replies_.append(counting, "QUERYX.OUT", reply);
  EXPECT_EQ(1, counting.appends);
  EXPECT_EQ(reply, dir_.read("QUERYX.OUT"));
}

}  // namespace
}  // namespace drovik
