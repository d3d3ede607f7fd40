// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The name of the last file opened, as the file layer notes it: opens,
// measurements and removals name their file, failing ones too; existence
// tests, renames and reads of a file already open do not.

#include "common/last_file_opened.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "common/execution_error.h"
#include "common/testing/scratch_dir.h"

namespace common {
namespace {

TEST(LastFileOpened, NotesWhatIsOpenedMeasuredOrRemoved) {
  testing::ScratchDir dir;
  dir.write("A", "a");
  dir.write("B", "b");
  const auto posix = make_posix_file_system();
  LastFileOpened files(*posix);
  EXPECT_EQ(files.name(), "");
  std::unique_ptr<ReadableFile> open_a;
  const struct {
    const char* what;
    std::function<void()> step;
    const char* noted;
  } cases[] = {
      {"open for reading", [&] { open_a = files.open_read("A"); }, "A"},
      {"exists", [&] { files.exists("B"); }, "A"},
      {"read of an open file",
       [&] {
         char c;
         open_a->read(&c, 1);
       },
       "A"},
      {"try a missing file", [&] { files.try_open_read("MISSING"); }, "MISSING"},
      {"open for writing", [&] { files.open_write("C", WriteMode::kAppend)->close(); }, "C"},
      {"size", [&] { files.file_size("B"); }, "B"},
      {"rename", [&] { files.rename("C", "D"); }, "B"},
      {"failing open", [&] { EXPECT_THROW(files.open_read("NONE"), ExecutionError); }, "NONE"},
      {"remove", [&] { files.remove("D"); }, "D"},
      {"beneath the note", [&] { files.unnoted().open_read("B"); }, "D"},
  };
  for (const auto& c : cases) {
    c.step();
    EXPECT_EQ(files.name(), c.noted) << c.what;
  }
}

}  // namespace
}  // namespace common
