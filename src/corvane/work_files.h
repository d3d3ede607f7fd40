// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The builder's work files in the current directory: the six batch files
// 1A.TMP to 6A.TMP, the six sorted batches 1.TMP to 6.TMP and the sorted
// intermediate file HL.KX, with the clean-ups that remove them. The builder
// creates them under these upper-case names; a file of the same name in
// another letter case is the same file.

#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "common/file_system.h"

namespace corvane {

inline constexpr std::size_t kBatchCount = 6;
inline constexpr const char* kSortedFileName = "HL.KX";

// The batch file of batch `batch` (1 to 6): "1A.TMP" ...
std::string batch_file_name(std::size_t batch);
// The sorted batch of batch `batch`: "1.TMP" ...
std::string sorted_file_name(std::size_t batch);

// The batch a normalised line goes to by the character code of its
// upper-cased first character: 1 for 0 to 9 and A to J, 2 for K, 3 for L and
// M, 4 for N to V, 5 for W, 6 for X to Z; 0, no batch, for any other code.
std::size_t batch_of(unsigned first_code);

// The six batch files, created empty and open for writing until close().
class BatchFiles {
 public:
  explicit BatchFiles(common::FileSystem& files);

  // Appends `line` and CR LF to batch `batch` (1 to 6).
  void add(std::size_t batch, std::string_view line);

  // Writes out and closes all six. Throws ExecutionError.
  void close();

 private:
  std::array<std::unique_ptr<common::WritableFile>, kBatchCount> files_;
};

// Deletes the batch files ("?A.TMP") once they are sorted.
void remove_batch_files(common::FileSystem& files);

// Deletes the sorted batches ("?.TMP") at the end of a build.
void remove_sorted_files(common::FileSystem& files);

// The clean-up of a failed run: every file of the current directory whose
// extension is .TMP, in any letter case; an empty 1A.TMP is made first, so
// that there is always one to delete.
void remove_all_tmp_files(common::FileSystem& files);

}  // namespace corvane
