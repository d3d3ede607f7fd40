// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// DOS names on a case-sensitive disk: picking the entry a component names,
// the 8.3 wildcards of the builder's deletions, and whole names resolved on a
// scratch tree the way the sysop's upper-cased configuration reaches it.

#include "common/dos_names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/execution_error.h"
#include "common/testing/scratch_dir.h"

namespace common {
namespace {

using Entries = std::vector<std::string>;

TEST(DosNames, ComponentMatchPrefersExactThenByteOrder) {
  struct Case {
    std::string component;
    Entries entries;
    std::string expected;
  };
  const Case cases[] = {
      {"QUERYX.IN", {"QueryX.in"}, "QueryX.in"},
      {"drovik.log", {"DROVIK.LOG", "drovik.log", "Drovik.Log"}, "drovik.log"},
      {"DROVIK.LOG", {"drovik.log", "Drovik.Log", "DrOVIK.LOG"}, "DrOVIK.LOG"},
      {"MISSING", {"MISSIN", "MISSINGX", "other"}, ""},
      {"X", {}, ""},
      // Only a to z fold: "[" and "{" differ by the case bit but are no letters.
      {"[A].TMP", {"{a}.tmp"}, ""},
      {"@", {"`"}, ""},
      {"\xc9T\xc9", {"\xe9t\xe9", "\xc9t\xc9"}, "\xc9t\xc9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(match_component(c.component, c.entries), c.expected) << c.component;
  }
}

TEST(DosNames, WildcardMatchesAnyCaseIn83Fields) {
  struct Case {
    const char* pattern;
    const char* name;
    bool expected;
  };
  const Case cases[] = {
      {"?A.TMP", "1A.TMP", true},
      {"?A.TMP", "6a.tmp", true},
      {"?A.TMP", "A.TMP", false},
      {"?A.TMP", "12A.TMP", false},
      {"?A.TMP", "1B.TMP", false},
      {"?A.TMP", "1A.TMPX", false},
      {"?.TMP", "1.TMP", true},
      {"?.TMP", "1A.TMP", false},
      {"?.TMP", "HL.KX", false},
      {"*.tmp", "1A.TMP", true},
      {"*.tmp", "DAT.Tmp", true},
      {"*.tmp", "averylongname.tmp", true},
      {"*.tmp", "x.y.tmp", true},
      {"*.tmp", "HL.KX", false},
      {"*.tmp", "TMP", false},
      {"*.tmp", "a.tmpx", false},
      {"*.*", "HL.KX", true},
      {"*.*", "NOEXT", true},
      {"*", "NOEXT", true},
      {"*", "A.TMP", false},
      {"DAT.T?P", "dat.tmp", true},
      {"DAT.T??", "DAT.T", true},  // "?" takes the padding at the end
      {"DAT.T", "DAT.TMP", false},
      {"D*.TMP", "DAT.TMP", true},
      {"D*.TMP", "XDAT.TMP", false},
      {"LONGNAME1.TMP", "longname1.tmp", true},  // longer than 8.3: the whole base counts
      {"LONGNAME1.TMP", "LONGNAME.TMP", false},
      {"LONGNAME.TMP", "LONGNAME1.TMP", false},
      {"[A.TMP", "{a.tmp", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(matches_wildcard(c.pattern, c.name), c.expected) << c.pattern << " " << c.name;
  }
}

// Counts directory listings, to see that a name spelled as on disk costs none.
class CountingFileSystem final : public FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  std::vector<std::string> list_directory(const std::string& dir) override {
    ++listings;
    return FileSystemWrapper::list_directory(dir);
  }
  int listings = 0;
};

class DosResolution : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.write("home/sysop/bbs/drovik.log", "log");
    scratch_.write("home/sysop/bbs/QueryX.in", "request");
  }
  std::string read_all(const std::string& name) {
    auto file = dos_->open_read(name);
    std::string bytes(static_cast<std::size_t>(file->size()), '\0');
    bytes.resize(file->read(bytes.data(), bytes.size()));
    return bytes;
  }

  testing::ScratchDir scratch_;
  std::unique_ptr<FileSystem> posix_ = make_posix_file_system();
  std::unique_ptr<FileSystem> dos_ = make_dos_file_system(*posix_);
};

TEST_F(DosResolution, UpperCasedPathReachesLowerCaseTree) {
  EXPECT_EQ(resolve_dos_name(*posix_, "HOME/SYSOP/BBS/DROVIK.LOG"), "home/sysop/bbs/drovik.log");
  EXPECT_EQ(resolve_dos_name(*posix_, scratch_.path() + "/HOME/SYSOP/BBS/DROVIK.LOG"),
            scratch_.path() + "/home/sysop/bbs/drovik.log");
  EXPECT_EQ(resolve_dos_name(*posix_, "HOME/SYSOP/BBS/QUERYX.IN"), "home/sysop/bbs/QueryX.in");
  EXPECT_EQ(read_all("HOME/SYSOP/BBS/QUERYX.IN"), "request");
  EXPECT_TRUE(dos_->exists("Home/Sysop/Bbs/Drovik.Log"));
  EXPECT_EQ(dos_->file_size("HOME/SYSOP/BBS/DROVIK.LOG"), 3u);
}

TEST_F(DosResolution, BackslashSeparatesComponents) {
  EXPECT_EQ(resolve_dos_name(*posix_, "HOME\\SYSOP\\BBS\\DROVIK.LOG"), "home/sysop/bbs/drovik.log");
  EXPECT_EQ(read_all("home\\sysop/BBS\\drovik.log"), "log");
  EXPECT_EQ(dos_->list_directory("HOME\\SYSOP"), (Entries{"bbs"}));
}

TEST_F(DosResolution, MissingFileIsCreatedInResolvedDirectoryAsGiven) {
  EXPECT_EQ(resolve_dos_name(*posix_, "HOME/SYSOP/BBS/NEW.LOG"), "home/sysop/bbs/NEW.LOG");
  auto file = dos_->open_write("HOME/SYSOP/BBS/QUERYX.OUT", WriteMode::kAppend);
  file->append("reply\r\n");
  file->close();
  EXPECT_EQ(scratch_.read("home/sysop/bbs/QUERYX.OUT"), "reply\r\n");
  // Once it exists, any spelling reaches the same file.
  dos_->open_write("home/sysop/bbs/queryx.out", WriteMode::kAppend)->append("more");
  EXPECT_EQ(scratch_.files(), (Entries{"home/sysop/bbs/QUERYX.OUT", "home/sysop/bbs/QueryX.in",
                                       "home/sysop/bbs/drovik.log"}));
  EXPECT_EQ(scratch_.read("home/sysop/bbs/QUERYX.OUT"), "reply\r\nmore");
}

TEST_F(DosResolution, ExactSpellingWinsElseFirstInByteOrder) {
  scratch_.write("data/x", "lower");
  scratch_.write("Data/x", "mixed");
  scratch_.write("DATA/x", "upper");
  scratch_.write("cfg/drovik.cfg", "1");
  scratch_.write("cfg/Drovik.cfg", "2");
  EXPECT_EQ(read_all("data/x"), "lower");
  EXPECT_EQ(read_all("Data/X"), "mixed");
  EXPECT_EQ(read_all("dAtA/x"), "upper");
  EXPECT_EQ(read_all("CFG/DROVIK.CFG"), "2");
  EXPECT_EQ(read_all("cfg/drovik.cfg"), "1");
}

TEST_F(DosResolution, MissingDirectoryKeepsRestAsGiven) {
  EXPECT_EQ(resolve_dos_name(*posix_, "HOME/NOBODY/BBS/X.LOG"), "home/NOBODY/BBS/X.LOG");
  try {
    dos_->open_read("HOME\\NOBODY\\X.LOG");
    FAIL() << "opened a file in a missing directory";
  } catch (const ExecutionError& e) {
    EXPECT_EQ(e.code(), kPathNotFound);
    EXPECT_EQ(e.file(), "HOME\\NOBODY\\X.LOG");  // the name as the program gave it
  }
}

TEST_F(DosResolution, NameSpelledAsOnDiskListsNoDirectory) {
  CountingFileSystem counting(*posix_);
  EXPECT_EQ(resolve_dos_name(counting, "home/sysop/bbs/drovik.log"), "home/sysop/bbs/drovik.log");
  EXPECT_EQ(counting.listings, 0);
  EXPECT_EQ(resolve_dos_name(counting, "home/sysop/bbs/DROVIK.LOG"), "home/sysop/bbs/drovik.log");
  EXPECT_EQ(counting.listings, 4);
}

// With listings kept, a directory is listed once until the file system
// changes it itself; every change it makes shows in the next resolution.
TEST_F(DosResolution, KeptListingsFollowTheRunsOwnChanges) {
  CountingFileSystem counting(*posix_);
  const auto kept = make_dos_file_system(counting, DirectoryListings::kKeptUntilChanged);
  auto write = [&](const std::string& name, const std::string& bytes) {
    auto file = kept->open_write(name, WriteMode::kAppend);
    file->append(bytes);
    file->close();
  };
  EXPECT_FALSE(kept->exists("DAT.TMP"));
  EXPECT_FALSE(kept->try_open_read("TESSEL.CFG"));
  EXPECT_EQ(kept->file_size("QUERYX.OUT"), std::nullopt);
  EXPECT_EQ(counting.listings, 1);  // three missing names, one listing
  EXPECT_EQ(read_all("HOME/SYSOP/BBS/QUERYX.IN"), "request");

  write("queryx.out", "a");  // created: the listing taken before misses it
  write("QUERYX.OUT", "b");
  EXPECT_EQ(scratch_.read("queryx.out"), "ab");
  EXPECT_TRUE(kept->exists("Queryx.Out"));
  const int after_create = counting.listings;
  write("QUERYX.OUT", "c");  // appending to a file that is there changes no directory
  EXPECT_EQ(kept->file_size("QUERYX.OUT"), 3u);
  EXPECT_EQ(counting.listings, after_create);

  kept->remove("QUERYX.OUT");  // removed: the kept listing still holds it
  write("QUERYX.OUT", "d");
  EXPECT_EQ(scratch_.read("QUERYX.OUT"), "d");
  EXPECT_FALSE(scratch_.exists("queryx.out"));

  kept->rename("QUERYX.OUT", "reply.old");
  EXPECT_EQ(read_all("REPLY.OLD"), "d");
  EXPECT_FALSE(kept->exists("queryx.out"));

  {
    const auto lock = kept->try_lock_file("run.lck");
    ASSERT_TRUE(lock);
    EXPECT_TRUE(kept->exists("RUN.LCK"));
  }
  write("RUN.LCK", "e");  // the lock file went with its handle
  EXPECT_EQ(scratch_.read("RUN.LCK"), "e");
  EXPECT_FALSE(scratch_.exists("run.lck"));
}

// Opening for reading: one try on the name as given, resolved only when it
// is missing; a missing file is nothing for try_open_read, 53 for open_read.
TEST_F(DosResolution, TryOpenReadGivesNothingForAMissingFile) {
  CountingFileSystem counting(*posix_);
  const auto dos = make_dos_file_system(counting);
  EXPECT_TRUE(dos->try_open_read("home/sysop/bbs/QueryX.in"));
  EXPECT_EQ(counting.listings, 0);
  EXPECT_TRUE(dos->try_open_read("HOME/SYSOP/BBS/QUERYX.IN"));
  EXPECT_FALSE(dos->try_open_read("HOME/SYSOP/BBS/MISSING.IN"));
  EXPECT_FALSE(dos->try_open_read("HOME/SYSOP/BBS"));  // a directory is no file
  EXPECT_FALSE(dos->try_open_read("HOME/SYSOP/BBS/QUERYX.IN/X"));
  try {
    dos->open_read("HOME/SYSOP/BBS/MISSING.IN");
    FAIL() << "opened a missing file";
  } catch (const ExecutionError& e) {
    EXPECT_EQ(e.code(), kFileNotFound);
    EXPECT_EQ(e.file(), "HOME/SYSOP/BBS/MISSING.IN");
  }
}

TEST_F(DosResolution, RenameResolvesBothNames) {
  dos_->rename("HOME/SYSOP/BBS/DROVIK.LOG", "HOME/SYSOP/BBS/DROVIK.OLD");
  EXPECT_EQ(scratch_.files(), (Entries{"home/sysop/bbs/DROVIK.OLD", "home/sysop/bbs/QueryX.in"}));
}

TEST_F(DosResolution, RemoveMatchingDeletesFilesOfPatternOnly) {
  for (const char* name : {"1A.TMP", "2a.tmp", "6A.Tmp", "1.TMP", "HL.KX", "xy.tmp", "12A.TMP"}) {
    scratch_.write(name, "");
  }
  scratch_.write("3A.TMP/inside", "");  // a directory is never deleted
  EXPECT_EQ(remove_matching(*dos_, "", "?A.TMP"), 3);
  EXPECT_EQ(remove_matching(*dos_, "", "?.TMP"), 1);
  EXPECT_EQ(remove_matching(*dos_, "", "*.tmp"), 2);
  EXPECT_EQ(scratch_.files(), (Entries{"3A.TMP/inside", "HL.KX", "home/sysop/bbs/QueryX.in",
                                       "home/sysop/bbs/drovik.log"}));
  EXPECT_EQ(remove_matching(*dos_, "HOME\\SYSOP\\BBS", "*.LOG"), 1);
  EXPECT_FALSE(scratch_.exists("home/sysop/bbs/drovik.log"));
  EXPECT_EQ(remove_matching(*dos_, "NOWHERE", "*.*"), 0);
}

}  // namespace
}  // namespace common
