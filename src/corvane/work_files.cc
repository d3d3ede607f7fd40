// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "corvane/work_files.h"

#include "common/byte_text.h"
#include "common/dos_names.h"
#include "common/numbers.h"

namespace corvane {

// Names, fills and removes the numbered work files of a build. batch_of() turns a character code
// into a batch number, and BatchFiles::add() appends a line to that batch's file. Batch 0 has no
// file, so a line given that number must not reach add(). The removal functions find their files
// by name pattern, not from a list of those created.
std::string batch_file_name(std::size_t batch) { return common::format_integer(batch) + "A.TMP"; }

std::string sorted_file_name(std::size_t batch) { return common::format_integer(batch) + ".TMP"; }

std::size_t batch_of(unsigned first_code) {
  const bool digit = first_code >= '0' && first_code <= '9';
  const bool letter = first_code >= 'A' && first_code <= 'Z';
  if (!digit && !letter) return 0;
  // The bounds rise, so each test needs only its upper end: 'M' is 77, passes 75 and 76 and stops
  // at 78, giving batch 3.
  if (first_code < 75) return 1;
  if (first_code < 76) return 2;
  if (first_code < 78) return 3;
  if (first_code < 87) return 4;
  if (first_code < 88) return 5;
  return 6;
}

BatchFiles::BatchFiles(common::FileSystem& files) {
  for (std::size_t i = 0; i < kBatchCount; ++i) {
    files_[i] = files.open_write(batch_file_name(i + 1), common::WriteMode::kTruncate);
  }
}

void BatchFiles::add(std::size_t batch, std::string_view line) {
  common::WritableFile& file = *files_[batch - 1];
  file.append(line);
  file.append(common::kCrLf);
}

void BatchFiles::close() {
  for (const auto& file : files_) file->close();
}

void remove_batch_files(common::FileSystem& files) { common::remove_matching(files, "", "?A.TMP"); }

void remove_sorted_files(common::FileSystem& files) { common::remove_matching(files, "", "?.TMP"); }

void remove_all_tmp_files(common::FileSystem& files) {
  files.open_write(batch_file_name(1), common::WriteMode::kAppend)->close();
  common::remove_matching(files, "", "*.tmp");
}

}  // namespace corvane
