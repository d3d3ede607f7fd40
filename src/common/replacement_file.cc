// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "common/replacement_file.h"

#include "common/execution_error.h"

namespace common {

ReplacementFile::ReplacementFile(FileSystem& files, std::string name, std::string temporary_name)
    : files_(files), name_(std::move(name)), temporary_name_(std::move(temporary_name)) {
  file_ = files_.open_write(temporary_name_, WriteMode::kTruncate);
}

ReplacementFile::~ReplacementFile() {
  if (replaced_) return;
  try {
    file_.reset();
    if (files_.exists(temporary_name_)) files_.remove(temporary_name_);
  } catch (const ExecutionError&) {
    // The next writer replaces what is left.
  }
}

void ReplacementFile::append(std::string_view bytes) { file_->append(bytes); }

void ReplacementFile::finish() {
  file_->sync();
  file_->close();
  finished_ = true;
}

void ReplacementFile::replace() {
  if (!finished_) finish();
  files_.rename(temporary_name_, name_);
  replaced_ = true;
}

}  // namespace common
