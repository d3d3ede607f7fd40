// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "corvane/output_file.h"

#include "common/byte_text.h"
#include "common/dos_names.h"
#include "common/execution_error.h"

namespace corvane {
namespace {

bool is_work_file(const std::string& name) {
  const std::size_t component = name.find_last_of("/\\");
  return common::matches_wildcard(
      "*.TMP", component == std::string::npos ? name : name.substr(component + 1));
}

}  // namespace

std::string backup_name(const std::string& name) { return common::with_extension(name, ".BAK"); }

OutputFile::OutputFile(common::FileSystem& files, const std::string& name) {
  if (name.empty()) throw common::ExecutionError(kBadFileName, name);
  if (files.exists(name) && !is_work_file(name)) files.rename(name, backup_name(name));
  file_ = files.open_write(name, common::WriteMode::kTruncate);
}

void OutputFile::write_record(std::string_view record) {
  file_->append(record);
  file_->append(common::kCrLf);
}

void OutputFile::close() { file_->close(); }

}  // namespace corvane
