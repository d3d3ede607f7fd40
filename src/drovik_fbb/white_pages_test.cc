// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "drovik_fbb/white_pages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>

#include "common/execution_error.h"
#include "common/testing/memory_file_system.h"
#include "drovik_fbb/testing/white_pages_fixture.h"

namespace drovik_fbb {
namespace {

using testing::killed;
using testing::record;

// Checks the reader of wp.sys on records built in memory, in both layouts, and the two functions
// around it: the one that reads the file until it settles and the one that writes the builder's
// lines. This helper flattens the stations to "call home" strings, so that one comparison covers
// call signs, homes and their order. The cases go from good files through skipped, cut off and
// ambiguous ones to bytes that must be refused; a file system that grows its file while it is read
// then stands in for a busy xfbbd.
std::vector<std::string> calls(const WhitePages& pages) {
  std::vector<std::string> out;
  for (const auto& s : pages.stations) out.push_back(s.call_sign + " " + s.home_bbs);
  return out;
}

TEST(WhitePages, TakesEachStationWithItsActiveHomeInFileOrder) {
  // Three records make 606 bytes in one layout and 582 in the other, and neither size is a
  // multiple of the other record length.
  for (const std::size_t dates : {8u, 4u}) {
    const std::string bytes = record("N0SYS", "N0BBS.#TST.USA.NOAM", dates) +
                              record("W1AW", "W1BOS.#EMA.MA.USA.NOAM", dates) +
                              record("VE3FAK", "VE3TOR.#TOR.ON.CAN.NOAM", dates);
    const WhitePages pages = read_white_pages(bytes);
    EXPECT_EQ(pages.record_size, dates == 8 ? kWideRecord : kNarrowRecord);
    EXPECT_EQ(calls(pages),
              (std::vector<std::string>{"N0SYS N0BBS.#TST.USA.NOAM", "W1AW W1BOS.#EMA.MA.USA.NOAM",
                                        "VE3FAK VE3TOR.#TOR.ON.CAN.NOAM"}));
    EXPECT_EQ(pages.passed_over, 0u);
    EXPECT_EQ(pages.partial_bytes, 0u);
  }
}

TEST(WhitePages, PassesOverKilledUnusableAndRepeatedRecords) {
  const std::string bytes = record("N0SYS", "N0BBS.#TST.USA.NOAM") +
                            killed(record("K1DEL", "W1BOS.#EMA.MA.USA.NOAM")) +
                            record("K1NOH", "") +                        // no home BBS
                            record("K1BAD", "bob@example.com") +         // not a BBS route
                            record("K1LNG", "W1BOS.#EASTMA.MA.USA") +    // a field of 7
                            record("N0SYS", "W1BOS.#EMA.MA.USA.NOAM") +  // FBB answers the first
                            record("K2FAB", "W2ALB.#ENY.NY.USA.NOAM");
  const WhitePages pages = read_white_pages(bytes);
  EXPECT_EQ(calls(pages), (std::vector<std::string>{"N0SYS N0BBS.#TST.USA.NOAM",
                                                    "K2FAB W2ALB.#ENY.NY.USA.NOAM"}));
  // Five of the seven are left out, and each is still a well-formed record: an unusable home costs
  // its own station, not the whole file.
  EXPECT_EQ(pages.passed_over, 5u);
}

TEST(WhitePages, DropsTheRecordXfbbdIsStillWriting) {
  const std::string whole = record("N0SYS", "N0BBS.#TST.USA.NOAM");
  const std::string half = record("W1AW", "W1BOS.#EMA.MA.USA.NOAM").substr(0, 100);
  const WhitePages pages = read_white_pages(whole + half);
  // 302 bytes fit neither size exactly. The 194-byte layout is ruled out by the contents, as it
  // would look for the home BBS at byte 32, where the wide record has a date.
  EXPECT_EQ(pages.record_size, kWideRecord);
  EXPECT_EQ(pages.stations.size(), 1u);
  EXPECT_EQ(pages.partial_bytes, 100u);
}

TEST(WhitePages, TellsTheLayoutsApartWhereTheSizeFitsBoth) {
  // 97 records of 202 bytes are 101 of 194: the contents decide.
  for (const std::size_t dates : {8u, 4u}) {
    // 97 * 202 = 101 * 194 = 19594, so neither layout wins by an exact fit.
    const std::size_t count = dates == 8 ? 97 : 101;
    std::string bytes;
    for (std::size_t i = 0; i < count; ++i) {
      // The last two letters count i in base 26, which keeps the call signs distinct: 27 gives
      // K7ABB. A repeated one would be passed over and spoil the station count below.
      bytes += record("K" + std::to_string(i % 10) + "A" + std::string(1, char('A' + i % 26)) +
                          std::string(1, char('A' + i / 26)),
                      "W1BOS.#EMA.MA.USA.NOAM", dates);
    }
    ASSERT_EQ(bytes.size(), 19594u);
    // Wide records read as narrow fail at once on the date bytes. Narrow ones read as wide pass
    // the first record, then fail at byte 202, where the call sign field starts inside the second
    // record's name and holds "oe".
    const WhitePages pages = read_white_pages(bytes);
    EXPECT_EQ(pages.record_size, dates == 8 ? kWideRecord : kNarrowRecord);
    EXPECT_EQ(pages.stations.size(), count);
  }
}

TEST(WhitePages, RefusesBytesNeitherLayoutReads) {
  // In the third case the first record is good: one unreadable record is enough to refuse the
  // whole file.
  const std::string cases[] = {
      std::string(100, 'x'),                                // shorter than any record
      std::string(kWideRecord * 3, 'x'),                    // no call sign ends in its field
      record("N0SYS", "N0BBS") + std::string(202, '\x7f'),  // a second record of garbage
      record("n0sys", "N0BBS"),                             // lower case: not FBB's
  };
  for (const std::string& bytes : cases) {
    EXPECT_THROW(read_white_pages(bytes), std::invalid_argument) << bytes.size();
  }
  // No bytes are no error: zero records read in either layout, and it is left to the export to
  // refuse the empty result.
  EXPECT_TRUE(read_white_pages("").stations.empty());
}

// A wp.sys that xfbbd appends a record to at each of the first `writes`
// reads.
class GrowingWhitePages final : public common::FileSystemWrapper {
 public:
  GrowingWhitePages(common::testing::MemoryFileSystem& files, int writes)
      : FileSystemWrapper(files), files_(files), writes_(writes) {}
  std::unique_ptr<common::ReadableFile> open_read(const std::string& name) override {
    auto file = target().open_read(name);
    // Counts down at each open, so with 3 the file grows at the first three opens and stays the
    // same from then on.
    if (writes_-- > 0) files_.files[name] += record("W1AW", "W1BOS.#EMA.MA.USA.NOAM");
    return file;
  }

 private:
  // Kept as the concrete type because the append edits its `files` map directly, past the file
  // system interface. It is not owned and must outlive this wrapper.
  common::testing::MemoryFileSystem& files_;
  int writes_;
};

TEST(WhitePages, ReadsUntilTwoReadsAgree) {
  common::testing::MemoryFileSystem memory;
  memory.files["wp.sys"] = record("N0SYS", "N0BBS.#TST.USA.NOAM");
  GrowingWhitePages settling(memory, 3);
  // One record at the start and three appended make four; an earlier return would give fewer.
  EXPECT_EQ(read_settled(settling, "wp.sys").size(), 4 * kWideRecord);

  // Grows at each of the 20 reads allowed, so no two in a row agree and the loop must give up.
  GrowingWhitePages busy(memory, kSettlingReads);
  try {
    read_settled(busy, "wp.sys");
    ADD_FAILURE() << "a file that never settles was read";
  } catch (const common::ExecutionError& error) {
    EXPECT_EQ(error.code(), 75);
  }
}

TEST(WhitePages, WritesTheBuildersInputForm) {
  // Call signs of 5 and 6 characters get 7 and 6 blanks, which puts the "." in column 13 of both
  // lines.
  EXPECT_EQ(format_hlookup({{"N0SYS", "N0BBS.#TST.USA.NOAM"}, {"VE3FAK", "VE3TOR.#TOR.ON.CAN"}}),
            "N0SYS       .N0BBS.#TST.USA.NOAM\r\n"
            "VE3FAK      .VE3TOR.#TOR.ON.CAN\r\n");
}

}  // namespace
}  // namespace drovik_fbb
