// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "drovik/spool_file.h"

#include <memory>

#include "common/byte_text.h"
#include "common/execution_error.h"

namespace drovik {
namespace {
constexpr std::uint64_t kSpoolBlock = 10000;
}

std::uint64_t spool_text(common::FileSystem& files, std::string_view text, bool fresh) {
  const std::unique_ptr<common::WritableFile> spool = files.open_write(
      kSpoolName, fresh ? common::WriteMode::kTruncate : common::WriteMode::kAppend);
  // Whole text, never cut: a cut could split a record or a part break.
  spool->append(text);
  spool->append(common::kCrLf);
  spool->close();
  return text.size() + common::kCrLf.size();
}

bool take_spooled_text(common::FileSystem& files, std::string& out) {
  if (!files.exists(kSpoolName)) return false;
  const std::unique_ptr<common::ReadableFile> in = files.open_read(kSpoolName);
  const std::uint64_t length = in->size();
  if (length == 0) return true;
  const std::size_t start = out.size();
  out.resize(start + static_cast<std::size_t>(length));
  for (std::size_t have = 0; have < length;) {
    const std::size_t got = in->read(out.data() + start + have, length - have);
    if (got == 0) throw common::ExecutionError(common::kInputPastEnd, kSpoolName);
    have += got;
  }
  // The copy went in blocks of 10000 bytes, the last short one without its
  // final byte: a spool of whole blocks keeps its LF.
  if (length % kSpoolBlock != 0) out.pop_back();
  return true;
}

void remove_spool_file(common::FileSystem& files) {
  if (files.exists(kSpoolName)) files.remove(kSpoolName);
}

}  // namespace drovik
