// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "corvane/external_sort.h"

#include <memory>

#include "common/byte_text.h"
#include "common/execution_error.h"
#include "corvane/screen_text.h"
#include "corvane/work_files.h"

namespace corvane {
namespace {

constexpr int kDeviceError = 57;
// The shell's exit statuses for a command it could not find or not run.
constexpr int kCommandNotFound = 127;
constexpr int kCommandNotRunnable = 126;
constexpr const char* kTestLine = "Test for sort failed";

// `name` in single quotes for the shell, a quote in it written as '\''.
std::string quoted(const std::string& name) {
  std::string text = "'";
  for (const char c : name) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return text + "'";
}

std::string batch_label(std::size_t batch) {
  return "Sorting  Batch #" + std::string(1, static_cast<char>('0' + batch)) + " ";
}

// Runs the sort of `input` into `output`; the filter's exit status.
int run_sort(Platform& platform, const std::string& input, const std::string& output) {
  return platform.shell.run(sort_command(platform.files, input, output));
}

}  // namespace

std::string sort_command(common::FileSystem& files, const std::string& input,
                         const std::string& output) {
  return "sort < " + quoted(files.real_name(input)) + " > " + quoted(files.real_name(output));
}

bool test_sort_filter(Platform& platform) {
  const std::string input = batch_file_name(1);
  const std::string output = sorted_file_name(1);
  {
    const std::unique_ptr<common::WritableFile> file =
        platform.files.open_write(input, common::WriteMode::kTruncate);
    file->append(kTestLine);
    file->append(common::kCrLf);
    file->close();
  }
  const int status = run_sort(platform, input, output);
  platform.console.clear_screen();
  if (status != 0) {
    // The shell makes the output file before it finds that there is no
    // filter: its answer, not the file, tells.
    if (platform.files.exists(output)) platform.files.remove(output);
    if (status == kCommandNotFound || status == kCommandNotRunnable) return false;
    throw common::ExecutionError(kDeviceError, output);
  }
  if (!platform.files.exists(output)) throw common::ExecutionError(kDeviceError, output);
  platform.files.remove(output);
  platform.console.clear_screen();
  return true;
}

void sort_batches(Platform& platform) {
  for (std::size_t batch = 1; batch <= kBatchCount; ++batch) {
    const std::string input = batch_file_name(batch);
    const std::uint64_t size = platform.files.file_size(input).value_or(0);
    platform.console.write_line(to_next_zone(batch_label(batch)) +
                                screen_number(static_cast<std::int64_t>(size)));
    if (run_sort(platform, input, sorted_file_name(batch)) != 0) {
      throw common::ExecutionError(kDeviceError, input);
    }
  }
}

void merge_batches(Platform& platform) {
  remove_batch_files(platform.files);
  platform.console.write_line(std::string(kBanner) + "Creating temporary sorted file ");
  const std::unique_ptr<common::WritableFile> merged =
      platform.files.open_write(kSortedFileName, common::WriteMode::kTruncate);
  std::string block(std::size_t{1} << 16, '\0');
  for (std::size_t batch = 1; batch <= kBatchCount; ++batch) {
    const std::unique_ptr<common::ReadableFile> sorted =
        platform.files.open_read(sorted_file_name(batch));
    while (const std::size_t got = sorted->read(block.data(), block.size())) {
      merged->append(std::string_view(block.data(), got));
    }
  }
  merged->close();
}

}  // namespace corvane
