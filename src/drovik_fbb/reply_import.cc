// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "drovik_fbb/reply_import.h"

#include <memory>
#include <string_view>

#include "common/execution_error.h"

namespace drovik_fbb {
namespace {

constexpr std::string_view kEndLine = "/EX\r\n";
// Far more than a run's replies: FBB hands over one request a run.
constexpr std::size_t kLargestReplyFile = 256 * 1024 * 1024;

// The length of the part of `bytes` that ends with its last "/EX" line.
std::size_t whole_part(std::string_view bytes) {
  std::size_t at = bytes.size();
  while (at > 0) {
    at = bytes.rfind(kEndLine, at - 1);
    if (at == std::string_view::npos) return 0;
    if (at == 0 || bytes[at - 1] == '\n') return at + kEndLine.size();
  }
  return 0;
}

int count_messages(std::string_view bytes) {
  int count = 0;
  for (std::size_t at = 0; (at = bytes.find(kEndLine, at)) != std::string_view::npos;
       at += kEndLine.size()) {
    if (at == 0 || bytes[at - 1] == '\n') ++count;
  }
  return count;
}

}  // namespace

ImportCount import_replies(common::FileSystem& files, const std::string& reply_file,
                           const std::string& import_file, const std::string& cut_file) {
  ImportCount count;
  if (!files.exists(reply_file)) return count;
  const std::string bytes = common::read_whole_file(files, reply_file, kLargestReplyFile);
  const std::string_view whole = std::string_view(bytes).substr(0, whole_part(bytes));
  const std::string_view torn = std::string_view(bytes).substr(whole.size());
  // The torn rest is kept aside first: a failure after it leaves it kept
  // twice, and the replies not yet in the import file, never in it twice.
  if (!torn.empty()) {
    common::append_whole(files, cut_file, [&](common::WritableFile& file) { file.append(torn); });
  }
  if (!whole.empty()) {
    common::append_whole(files, import_file,
                         [&](common::WritableFile& file) { file.append(whole); });
  }
  files.remove(reply_file);
  count.messages = count_messages(whole);
  count.bytes = whole.size();
  count.cut_bytes = torn.size();
  return count;
}

void import_message(common::FileSystem& files, const std::string& import_file,
                    const std::string& message) {
  common::append_whole(files, import_file,
                       [&](common::WritableFile& file) { file.append(message); });
}

void tell_sysop(common::FileSystem& files, const std::string& import_file, const Notice& notice,
                ServerLog& log, std::string_view log_prefix) {
  const std::string prefix(log_prefix);
  try {
    import_message(files, import_file, compose_notice(notice));
    log.write(prefix + "the sysop " + notice.sysop + " was told");
  } catch (const common::ExecutionError&) {
    log.write(prefix + "the sysop could not be told: the import file cannot be written");
  }
}

}  // namespace drovik_fbb
