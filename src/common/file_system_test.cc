// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The POSIX file layer on a scratch directory: the error code of each failed
// open, the write modes, whole-unit appends on a full disk, and the fault
// wrapper the failure-path tests of every program rely on.

#include "common/file_system.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/execution_error.h"
#include "common/testing/fault_file_system.h"
#include "common/testing/scratch_dir.h"

namespace common {
namespace {

using testing::FaultFileSystem;

// These tests run the real POSIX layer on a scratch directory, then a fault-injecting wrapper
// around it. Files are set up and checked through scratch_ but worked on through posix_ under the
// same relative names, so both must resolve names against the same directory. Expected failures
// are turned into code and name pairs, which lets a test compare both at once. The append tests
// build on this fixture: they make a write fail part-way and then look at the bytes left on disk.
class FileSystemTest : public ::testing::Test {
 protected:
  void write(const std::string& name, std::string_view bytes, WriteMode mode) {
    auto file = posix_->open_write(name, mode);
    file->append(bytes);
    file->close();
  }
  // Takes the file system as a parameter so that the same loop reads through posix_ or through the
  // fault wrapper; a read of 0 bytes ends it.
  std::string read_all(FileSystem& files, const std::string& name) {
    auto file = files.open_read(name);
    std::string bytes;
    char buf[4096];
    while (const std::size_t got = file->read(buf, sizeof buf)) bytes.append(buf, got);
    return bytes;
  }
  // The code and file of the ExecutionError that `op` throws; 0 when none.
  static std::pair<int, std::string> failure_of(const std::function<void()>& op) {
    try {
      op();
    } catch (const ExecutionError& e) {
      return {e.code(), e.file()};
    }
    // An operation that succeeds by mistake yields 0 and an empty name, so the comparison with the
    // expected code fails instead of passing unnoticed.
    return {0, ""};
  }

  testing::ScratchDir scratch_;
  std::unique_ptr<FileSystem> posix_ = make_posix_file_system();
};

TEST_F(FileSystemTest, FailedOperationsCarryCodeAndName) {
  scratch_.write("adir/file", "x");
  FileSystem& files = *posix_;
  struct Case {
    const char* what;
    std::function<void()> op;
    int code;
    const char* name;
  };
  // The two missing reads both fail with ENOENT and differ only in the parent: "." is a directory,
  // "nodir" is not. Opening "adir" for reading succeeds in the system call, and the fstat() after
  // it turns the directory away. kOverwrite opens without O_CREAT, so a missing file is an error
  // there.
  const Case cases[] = {
      {"read missing", [&] { files.open_read("missing.txt"); }, kFileNotFound, "missing.txt"},
      {"read in missing dir", [&] { files.open_read("nodir/x.txt"); }, kPathNotFound,
       "nodir/x.txt"},
      {"read a directory", [&] { files.open_read("adir"); }, kPathFileAccess, "adir"},
      {"read below a file", [&] { files.open_read("adir/file/x"); }, kPathNotFound, "adir/file/x"},
      {"append in missing dir", [&] { files.open_write("nodir/x", WriteMode::kAppend); },
       kPathNotFound, "nodir/x"},
      {"append to a directory", [&] { files.open_write("adir", WriteMode::kAppend); },
       kPathFileAccess, "adir"},
      {"overwrite missing", [&] { files.open_write("missing", WriteMode::kOverwrite); },
       kFileNotFound, "missing"},
      {"remove missing", [&] { files.remove("missing"); }, kFileNotFound, "missing"},
      {"remove a directory", [&] { files.remove("adir"); }, kPathFileAccess, "adir"},
      {"rename missing", [&] { files.rename("missing", "other"); }, kFileNotFound, "missing"},
  };
  for (const Case& c : cases) {
    const auto [code, name] = failure_of(c.op);
    EXPECT_EQ(code, c.code) << c.what;
    EXPECT_EQ(name, c.name) << c.what;
  }
  // The refused removal of "adir" must leave its content in place.
  EXPECT_TRUE(scratch_.exists("adir/file"));
}

TEST_F(FileSystemTest, WriteModesAndQueries) {
  write("f", "abcdef", WriteMode::kAppend);
  write("f", "gh", WriteMode::kAppend);
  EXPECT_EQ(scratch_.read("f"), "abcdefgh");
  // Two bytes replace "ab" and the other six stay, since this mode neither truncates nor appends.
  write("f", "XY", WriteMode::kOverwrite);
  EXPECT_EQ(scratch_.read("f"), "XYcdefgh");
  write("f", "new", WriteMode::kTruncate);
  EXPECT_EQ(scratch_.read("f"), "new");
  posix_->truncate("f", 1);
  EXPECT_EQ(posix_->file_size("f"), 1u);
  scratch_.write("d/x", "");
  EXPECT_TRUE(posix_->exists("f"));
  EXPECT_FALSE(posix_->exists("d"));  // a directory is no file
  EXPECT_EQ(posix_->file_size("d"), std::nullopt);
  EXPECT_EQ(posix_->file_size("missing"), std::nullopt);
  EXPECT_EQ(posix_->list_directory("d"), std::vector<std::string>{"x"});
  EXPECT_TRUE(posix_->list_directory("f").empty());
  posix_->rename("f", "d/g");
  posix_->remove("d/x");
  EXPECT_EQ(scratch_.files(), std::vector<std::string>{"d/g"});
}

TEST_F(FileSystemTest, BytesPassUnchangedThroughBufferedWrites) {
  std::string all;
  // As 7 is odd, i * 7 % 256 runs through all 256 byte values, NUL, CR and LF among them, so any
  // text translation would show.
  for (int i = 0; i < 300000; ++i) all.push_back(static_cast<char>(i * 7 % 256));
  auto file = posix_->open_write("bin", WriteMode::kTruncate);
  // These ten bytes wait in the buffer. The next append would exceed 65536, so they must be
  // flushed before the large block is written directly, or the order would break.
  file->append(all.substr(0, 10));
  file->append(all.substr(10, 70000));  // larger than the write buffer
  file->append(all.substr(70010));
  file->close();
  file->close();  // closing twice is harmless
  EXPECT_EQ(read_all(*posix_, "bin"), all);
  EXPECT_EQ(posix_->open_read("bin")->size(), all.size());
  // The limit is inclusive: exactly 300000 bytes pass, and a limit of 299999 throws.
  EXPECT_EQ(read_whole_file(*posix_, "bin", all.size()), all);
  EXPECT_EQ(failure_of([&] { read_whole_file(*posix_, "bin", all.size() - 1); }),
            std::make_pair(kOutOfMemory, std::string("bin")));
}

class AppendWholeTest : public FileSystemTest {
 protected:
  FaultFileSystem faulty_{*posix_};
};

TEST_F(AppendWholeTest, FullDiskCutsBackToOldLength) {
  scratch_.write("OUT", "old\r\n");
  // Only 4 more bytes fit, fewer than the 6 of "reply ", so the failure comes inside the unit and
  // the file must return to its 5 old bytes.
  faulty_.fill_disk_after(4);
  const auto [code, name] = failure_of([&] {
    append_whole(faulty_, "OUT", [](WritableFile& f) {
      f.append("reply ");
      f.append("text\r\n");
    });
  });
  EXPECT_EQ(code, kDiskFull);
  EXPECT_EQ(name, "OUT");
  EXPECT_EQ(scratch_.read("OUT"), "old\r\n");
}

TEST_F(AppendWholeTest, FullDiskRemovesFileItCreated) {
  // With no earlier length to cut back to, the restore step removes the file.
  faulty_.fill_disk_after(3);
  EXPECT_EQ(failure_of([&] {
              append_whole(faulty_, "NEW", [](WritableFile& f) { f.append("reply"); });
            }).first,
            kDiskFull);
  EXPECT_FALSE(scratch_.exists("NEW"));
}

TEST_F(AppendWholeTest, FailureOfTheWriterItselfAlsoCutsBack) {
  scratch_.write("OUT", "old");
  // A copy whose source breaks half-way, after part of it was buffered.
  EXPECT_EQ(failure_of([&] {
              append_whole(*posix_, "OUT", [](WritableFile& f) {
                // These bytes are still buffered when the exception leaves the writer. Unwinding
                // destroys the file object, which flushes them, and only then does the restore
                // step find 7 bytes and cut back to 3.
                f.append("half");
                throw ExecutionError(kInputPastEnd, "DAT.TMP");
              });
            }),
            (std::pair<int, std::string>{kInputPastEnd, "DAT.TMP"}));
  EXPECT_EQ(scratch_.read("OUT"), "old");
  append_whole(faulty_, "OUT", [](WritableFile& f) { f.append("+new"); });
  EXPECT_EQ(scratch_.read("OUT"), "old+new");
}

TEST_F(AppendWholeTest, FullDiskKeepsWhatFittedAcrossFiles) {
  // The budget is shared by all files: "abc" uses 3 of 5 bytes, so "de" still fits in B and the
  // next byte for A fails too.
  faulty_.fill_disk_after(5);
  auto a = faulty_.open_write("A", WriteMode::kAppend);
  a->append("abc");
  auto b = faulty_.open_write("B", WriteMode::kAppend);
  EXPECT_EQ(failure_of([&] { b->append("defg"); }), (std::pair<int, std::string>{kDiskFull, "B"}));
  EXPECT_EQ(failure_of([&] { a->append("x"); }).first, kDiskFull);
  // An empty append needs no space and must succeed even on the full disk.
  a->append("");
  a->close();
  b->close();
  EXPECT_EQ(scratch_.read("A"), "abc");
  EXPECT_EQ(scratch_.read("B"), "de");
}

TEST_F(AppendWholeTest, RefusedAndBrokenOperationsFailWithGivenCode) {
  scratch_.write("IN", "0123456789");
  faulty_.refuse_read("CFG", kPermissionDenied);
  faulty_.refuse_write("LOG", kPermissionDenied);
  faulty_.refuse_remove("IN", kPathFileAccess);
  // Reading by threes gives "012", then a short read of "3", and only the read after that fails
  // with the given code.
  faulty_.break_read("IN", 4, 57);
  EXPECT_EQ(failure_of([&] { faulty_.open_read("CFG"); }),
            (std::pair<int, std::string>{kPermissionDenied, "CFG"}));
  EXPECT_EQ(failure_of([&] { faulty_.open_write("LOG", WriteMode::kTruncate); }),
            (std::pair<int, std::string>{kPermissionDenied, "LOG"}));
  EXPECT_EQ(failure_of([&] { faulty_.remove("IN"); }),
            (std::pair<int, std::string>{kPathFileAccess, "IN"}));
  // kTruncate would have created the file, so its absence shows that the refusal came before the
  // real open.
  EXPECT_FALSE(scratch_.exists("LOG"));
  auto in = faulty_.open_read("IN");
  char buf[16];
  std::string got;
  const auto [code, name] = failure_of([&] {
    while (const std::size_t n = in->read(buf, 3)) got.append(buf, n);
  });
  EXPECT_EQ(got, "0123");
  EXPECT_EQ(code, 57);
  EXPECT_EQ(name, "IN");
  // Faults are tied to a name, so another file reads normally.
  scratch_.write("OTHER", "untouched");
  EXPECT_EQ(read_all(faulty_, "OTHER"), "untouched");
}

}  // namespace
}  // namespace common
