// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "corvane/output_file.h"

#include "common/byte_text.h"
#include "common/dos_names.h"
#include "common/execution_error.h"

namespace corvane {
namespace {

std::string last_component(const std::string& name) {
  const std::size_t separator = name.find_last_of("/\\");
  return separator == std::string::npos ? name : name.substr(separator + 1);
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
  return common::to_upper_ascii(a) == common::to_upper_ascii(b);
}

bool is_work_file(const std::string& name) {
  return common::matches_wildcard("*.TMP", last_component(name));
}

void remove_if_there(common::FileSystem& files, const std::string& name) {
  if (files.exists(name)) files.remove(name);
}

}  // namespace

std::string backup_name(const std::string& name) { return common::with_extension(name, ".BAK"); }

std::string directory_of(const std::string& name) {
  const std::size_t separator = name.find_last_of("/\\");
  return separator == std::string::npos ? std::string() : name.substr(0, separator + 1);
}

bool is_builder_file(const std::string& name) {
  const std::string component = last_component(name);
  return same_ignoring_case(component, kNewOutputName) ||
         same_ignoring_case(component, kOldOutputName) ||
         same_ignoring_case(component, "CORVANE.LCK");
}

void remove_leftovers(common::FileSystem& files, const std::string& dir) {
  remove_if_there(files, dir + kNewOutputName);
  remove_if_there(files, dir + kOldOutputName);
}

OutputFile::OutputFile(common::FileSystem& files, std::string name)
    : files_(files), name_(std::move(name)) {
  if (name_.empty() || is_builder_file(name_)) throw common::ExecutionError(kBadFileName, name_);
  const std::string dir = directory_of(name_);
  new_name_ = dir + kNewOutputName;
  old_name_ = dir + kOldOutputName;
  file_ = std::make_unique<common::ReplacementFile>(files_, name_, new_name_);
}

OutputFile::~OutputFile() {
  // The new file removes itself unless it took the output name.
  file_.reset();
  try {
    remove_if_there(files_, old_name_);
  } catch (const common::ExecutionError&) {
    // The next build removes what is left.
  }
}

void OutputFile::write_record(std::string_view record) {
  file_->append(record);
  file_->append(common::kCrLf);
}

void OutputFile::keep() {
  file_->finish();
  if (files_.exists(name_) && !is_work_file(name_)) keep_backup();
  // The one step that changes the output name: before it the old file is
  // there, after it the new one.
  file_->replace();
}

// The old file gets a second name first, and that name then replaces the
// older .BAK in one rename: the output name is never missing, and a .BAK
// is never half a copy.
void OutputFile::keep_backup() {
  // The backup takes the old file's own spelling: hlookup.kx gives
  // hlookup.BAK.
  const std::string own_name = files_.real_name(name_);
  const std::string backup = directory_of(name_) + backup_name(last_component(own_name));
  if (same_ignoring_case(last_component(backup), last_component(own_name))) return;
  remove_if_there(files_, old_name_);
  common::link_or_copy(files_, name_, old_name_);
  files_.rename(old_name_, backup);
}

}  // namespace corvane
