// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Tests of the trailer rotation: which list line each call chooses, how the
// counter line is rewritten in place, and the cases that leave the trailer
// or the counter alone.

#include "drovik/trailer_rotation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/execution_error.h"
#include "drovik/testing/reply_test.h"

namespace drovik {
namespace {

using testing::visible;

// Exercises rotate_trailer on real files in a scratch directory, with a fault layer in between
// that can refuse a read or a write. Each test writes ROTATE.TRL directly, past the faults, calls
// rotate() and compares the returned trailer and the bytes left in the file. The counter lives
// only in that file, so successive calls within a case depend on one another. The BBS/ part of
// this path must match the fixture's data_dir.
constexpr const char* kRotation = "BBS/ROTATE.TRL";

class TrailerRotation : public testing::ReplyTest {
 protected:
  // Goes through the platform's files, not the scratch directory, so that a refusal set on
  // fake_.faults reaches the code under test.
  std::string rotate() {
    return rotate_trailer(fake_.platform.files, state_.config.data_dir, "BANNER");
  }
};

struct RotationCase {
  const char* name;
  std::string file;
  // The last counter value is seen only through these: a call after the wrap must give the first
  // list line again.
  std::vector<std::string> chosen;  // by successive calls
  std::string after_first;          // the file after the first call
};

TEST_F(TrailerRotation, ChoosesLinesInTurnAndRewritesTheCounterInPlace) {
  // A positive number is written with a leading blank, so counter 3 needs two bytes: width 3 gives
  // " 3 ", while width 1 has no room and keeps "2".
  const RotationCase cases[] = {
      {"cycles and wraps to 2",
       "2  \r\nA\r\nB\r\nC\r\n",
       {"A", "B", "C", "A", "B"},
       " 3 \r\nA\r\nB\r\nC\r\n"},
      {"counter without a line end after the last line",
       "2  \r\nA\r\nB",
       {"A", "B", "A"},
       " 3 \r\nA\r\nB"},
      {"no number starts with the first line",
       "none\r\nA\r\nB\r\n",
       {"A", "B", "A"},
       " 3  \r\nA\r\nB\r\n"},
      {"negative starts with the first line",
       "-7  \r\nA\r\nB\r\n",
       {"A", "B"},
       " 3  \r\nA\r\nB\r\n"},
      {"beyond the list takes the last line",
       "9   \r\nA\r\nB\r\n",
       {"B", "A"},
       " 2  \r\nA\r\nB\r\n"},
      {"an empty line repeats the one before",
       "3   \r\nA\r\n\r\nC\r\n",
       {"A", "C", "A"},
       " 4  \r\nA\r\n\r\nC\r\n"},
      {"all lines empty", "2   \r\n\r\n\r\n", {"", ""}, " 3  \r\n\r\n\r\n"},
      {"width 1 never advances", "2\r\nA\r\nB\r\n", {"A", "A", "A"}, "2\r\nA\r\nB\r\n"},
      {"empty counter line never advances", "\r\nA\r\nB\r\n", {"A", "A"}, "\r\nA\r\nB\r\n"},
      {"lone LF line ends stay as they are", "2  \nA\nB\n", {"A", "B"}, " 3 \nA\nB\n"},
  };
  for (const RotationCase& c : cases) {
    // Written once per case and not once per call, because the calls must find the counter the
    // previous one left.
    write(kRotation, c.file);
    for (std::size_t call = 0; call < c.chosen.size(); ++call) {
      EXPECT_EQ(visible(c.chosen[call] + "\r\nBANNER"), visible(rotate()))
          << c.name << ", call " << call + 1;
      if (call == 0) {
        EXPECT_EQ(visible(c.after_first), visible(read(kRotation))) << c.name;
      }
    }
  }
}

TEST_F(TrailerRotation, LeavesTheTrailerWhenNoLineCanBeChosen) {
  const struct {
    const char* name;
    std::string file;
  } cases[] = {{"empty file", ""}, {"counter line only", "2   \r\n"}, {"no line end", "2   "}};
  for (const auto& c : cases) {
    write(kRotation, c.file);
    EXPECT_EQ("BANNER", rotate()) << c.name;
    // No line was chosen, so the counter must not be rewritten either, even where "2   " has room
    // for a new one.
    EXPECT_EQ(c.file, read(kRotation)) << c.name;
  }
}

TEST_F(TrailerRotation, MissingFileIsNotCreated) {
  EXPECT_EQ("BANNER", rotate());
  EXPECT_FALSE(exists(kRotation));
}

TEST_F(TrailerRotation, FileIsFoundUnderTheDataDirectory) {
  // A decoy in the current directory: a lookup that dropped data_dir would return WRONG.
  write("ROTATE.TRL", "2  \r\nWRONG\r\n");
  write(kRotation, "2  \r\nRIGHT\r\n");
  EXPECT_EQ("RIGHT\r\nBANNER", rotate());
}

TEST_F(TrailerRotation, UnwritableFileGivesTheLineButKeepsTheCounter) {
  write(kRotation, "2  \r\nA\r\nB\r\n");
  fake_.faults.refuse_write(kRotation, common::kPermissionDenied);
  EXPECT_EQ("A\r\nBANNER", rotate());
  // The second call reads counter 2 again, since the refused write left it there, and so repeats A
  // instead of moving on to B.
  EXPECT_EQ("A\r\nBANNER", rotate());
  EXPECT_EQ("2  \r\nA\r\nB\r\n", read(kRotation));
}

TEST_F(TrailerRotation, UnreadableFileLeavesTheTrailer) {
  write(kRotation, "2  \r\nA\r\nB\r\n");
  fake_.faults.refuse_read(kRotation, common::kPermissionDenied);
  // A failed read ends the rotation before the counter is rewritten.
  EXPECT_EQ("BANNER", rotate());
  EXPECT_EQ("2  \r\nA\r\nB\r\n", read(kRotation));
}

}  // namespace
}  // namespace drovik
