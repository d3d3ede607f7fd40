// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "drovik/unanswered_copy.h"

#include <gtest/gtest.h>

#include "common/file_system.h"
#include "common/testing/scratch_dir.h"

namespace drovik {
namespace {

// Checks the .ERR name, the offset where the unanswered part begins, and the copy of that part,
// using real files in a scratch directory. The progress values are built by hand, so each branch
// of unanswered_start is reached without running the request server. A dot in a directory name
// must not be taken for the extension.
TEST(UnansweredCopy, FileNameReplacesTheExtension) {
  EXPECT_EQ("QUERYX.ERR", unanswered_file_name("QUERYX.IN"));
  EXPECT_EQ("QUERYX.ERR", unanswered_file_name("QUERYX"));
  EXPECT_EQ("ALT  .ERR", unanswered_file_name("ALT  .IN"));
  EXPECT_EQ("BBS.D/QUERYX.ERR", unanswered_file_name("BBS.D/QUERYX"));
  EXPECT_EQ("BBS.D\\QUERYX.ERR", unanswered_file_name("BBS.D\\QUERYX.IN"));
}

TEST(UnansweredCopy, StartFollowsWhereTheFailureStruck) {
  common::testing::ScratchDir dir;
  const std::string first = "SP Q < A $1\r\nS MA\r\n/EX\r\n";  // 0 .. 22
  // The lower-case "/ex" must end the message just as "/EX" does.
  const std::string second = "SP Q < B $2\r\nI\r\nbody\r\n/ex\r\n";
  // The trailing line keeps the end of the second message apart from the end of the file, so
  // falling back to the file's length would show.
  dir.write("QUERYX.IN", first + second + "trailing\r\n");
  const auto files = common::make_posix_file_system();
  const std::uint64_t second_at = first.size();
  const std::uint64_t after_second = first.size() + second.size();

  RequestProgress none;
  EXPECT_EQ(0u, unanswered_start(*files, "QUERYX.IN", none, 0));

  RequestProgress unanswered{second_at, false, false, 0};
  EXPECT_EQ(second_at, unanswered_start(*files, "QUERYX.IN", unanswered, second_at + 15));

  // Answered, the reader stopped inside the body: the copy starts after its /EX.
  RequestProgress answered{second_at, true, false, 0};
  // The scan starts 15 bytes into the second message and passes the rest of the subject line, the
  // body and "/ex", 12 bytes in all.
  EXPECT_EQ(after_second, unanswered_start(*files, "QUERYX.IN", answered, second_at + 15));

  // Here resume_at is taken as it stands; a new scan from it would find no end line and give the
  // file's length.
  RequestProgress read_end{second_at, true, true, after_second};
  EXPECT_EQ(after_second, unanswered_start(*files, "QUERYX.IN", read_end, after_second));
}

TEST(UnansweredCopy, AppendsRawBytesAndWritesNothingWhenNothingIsLeft) {
  common::testing::ScratchDir dir;
  // The explicit length keeps the zero byte from ending the string.
  const std::string message = std::string("SP Q < B $2\r\nZ \x00\xff\r\n/EX", 20);
  dir.write("QUERYX.IN", message);
  dir.write("QUERYX.ERR", "earlier\r\n");
  const auto files = common::make_posix_file_system();
  copy_unanswered_messages(*files, "QUERYX.IN", RequestProgress{0, false, false, 0}, 0);
  EXPECT_EQ("earlier\r\n" + message, dir.read("QUERYX.ERR"));

  // Answered with no "/EX" after the reader: nothing left to keep.
  dir.write("QUERYX.ERR", "");
  // The start equals the file's length, so the tail is empty.
  copy_unanswered_messages(*files, "QUERYX.IN", RequestProgress{0, true, true, message.size()},
                           message.size());
  EXPECT_EQ("", dir.read("QUERYX.ERR"));
}

}  // namespace
}  // namespace drovik
