// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Tests of the input side of the importers: lines longer than any record
// are cut to their start and the rest passed over, the lines around them
// read whole; memory that runs out in an import is reported as such.

#include "callsignd/input_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "callsignd/canada_import.h"
#include "callsignd/postal_import.h"
#include "callsignd/testing/import_fixture.h"
#include "callsignd/uls_import.h"

namespace callsignd {
namespace {

using testing::testdata;

// Bytes from memory, handed out at most `chunk` at a time.
class MemorySource final : public ByteSource {
 public:
  MemorySource(std::string bytes, std::size_t chunk) : bytes_(std::move(bytes)), chunk_(chunk) {}
  std::size_t read(char* buffer, std::size_t size) override {
    const std::size_t n = std::min({size, chunk_, bytes_.size() - at_});
    bytes_.copy(buffer, n, at_);
    at_ += n;
    return n;
  }
  const std::string& name() const override { return name_; }

 private:
  std::string bytes_;
  std::size_t chunk_;
  std::size_t at_ = 0;
  std::string name_ = "memory";
};

struct Line {
  std::string text;
  bool cut;
  bool operator==(const Line&) const = default;
};

void PrintTo(const Line& line, std::ostream* out) {
  *out << line.text.size() << (line.cut ? " bytes, cut" : " bytes") << " \""
       << line.text.substr(0, 8) << "\"";
}

std::vector<Line> lines_of(const std::string& bytes, std::size_t chunk) {
  MemorySource source(bytes, chunk);
  LineReader reader(source);
  std::vector<Line> lines;
  while (const auto line = reader.next()) lines.push_back({std::string(*line), reader.cut()});
  return lines;
}

TEST(LineReader, LinesLongerThanARecordAreCutAndPassedOver) {
  const std::string longest(kMaxRecordBytes, 'a');
  const std::string too_long = "HD|" + std::string(3 << 20, 'b');
  const std::string cut_start = too_long.substr(0, kMaxRecordBytes);
  struct Case {
    std::string name;
    std::string bytes;
    std::vector<Line> lines;
  } const cases[] = {
      {"longest line whole", longest + "\r\nnext\n", {{longest, false}, {"next", false}}},
      {"one byte more", longest + "a\nnext\n", {{longest, true}, {"next", false}}},
      {"long line",
       "first\n" + too_long + "\r\nnext\r\n",
       {{"first", false}, {cut_start, true}, {"next", false}}},
      {"long last line", "first\n" + too_long, {{"first", false}, {cut_start, true}}},
      {"last line one byte more", "first\n" + longest + "a", {{"first", false}, {longest, true}}},
      {"longest last line", longest + "\r", {{longest, false}}},
      {"two long lines", too_long + "\n" + too_long + "\n", {{cut_start, true}, {cut_start, true}}},
  };
  for (const Case& c : cases) {
    for (const std::size_t chunk : {std::size_t{1} << 20, std::size_t{1000}, std::size_t{4097}}) {
      EXPECT_EQ(c.lines, lines_of(c.bytes, chunk)) << c.name << ", chunks of " << chunk;
    }
  }
}

// An allocation that fails inside an import (here in the step the update
// runs before the commit) gives an ImportError saying "out of memory",
// which the update shows as it stands, and changes nothing.
class OutOfMemoryTest : public testing::ImportTest {};

TEST_F(OutOfMemoryTest, ImportsSayOutOfMemory) {
  const std::vector<std::pair<std::string, std::function<void()>>> imports = {
      {"uls",
       [&] {
         import_uls(*db_, {testdata("EN.dat"), testdata("HD.dat"), testdata("AM.dat")}, 20250101,
                    progress_);
       }},
      {"canada", [&] { import_canada(*db_, testdata("amateur_delim.txt"), progress_); }},
      {"postal", [&] { import_postal(*db_, {testdata("US.txt")}, progress_); }},
  };
  for (const auto& [kind, import] : imports) {
    db_->run_before_commit([] { throw std::bad_alloc(); });
    try {
      import();
      ADD_FAILURE() << kind << ": imported";
    } catch (const ImportError& error) {
      EXPECT_STREQ("out of memory", error.what()) << kind;
    }
    EXPECT_EQ(0,
              db_->count(Source::kUls) + db_->count(Source::kCanada) + db_->count(Source::kPostal))
        << kind;
  }
}

}  // namespace
}  // namespace callsignd
