// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "drovik/unanswered_copy.h"

#include <algorithm>
#include <memory>

#include "common/byte_text.h"
#include "common/dos_names.h"
#include "common/text_lines.h"

namespace drovik {
namespace {

// Finds the offset that divides answered from unanswered messages in a request file, then keeps
// the part after it or blanks the part before it. Both operations get the offset from
// unanswered_start, so the same progress and reader position give the same division. The copy
// appends the tail to the .ERR file; the blanking rewrites the head in blocks of this size.
constexpr std::size_t kBlankBlock = 64 * 1024;

// The offset just after the first "/EX" line at or after `from`, or the
// file's length when there is none.
std::uint64_t after_end_of_message(common::FileSystem& files, const std::string& request_file,
                                   std::uint64_t from) {
  // The size is taken here because the file is moved into the line reader below.
  auto file = files.open_read(request_file);
  const std::uint64_t length = file->size();
  common::skip_bytes(*file, from);
  common::LineReader lines(std::move(file), request_file);
  std::string line;
  while (!lines.at_end()) {
    lines.read_line(line);
    // The reader counts from where it was handed the file, so the skipped bytes are added back.
    if (common::is_end_of_message(line)) return from + lines.position();
  }
  return length;
}

}  // namespace

std::string unanswered_file_name(const std::string& request_file) {
  return common::with_extension(request_file, ".ERR");
}

std::uint64_t unanswered_start(common::FileSystem& files, const std::string& request_file,
                               const RequestProgress& progress, std::uint64_t reader_position) {
  if (!progress.message_start) return 0;
  // An unwritten reply means the whole message is kept, header included, however far the reader
  // got.
  if (!progress.reply_written) return *progress.message_start;
  if (progress.end_of_message_read) return progress.resume_at;
  return after_end_of_message(files, request_file, reader_position);
}

void blank_answered_messages(common::FileSystem& files, const std::string& request_file,
                             const RequestProgress& progress, std::uint64_t reader_position) {
  const std::uint64_t start = unanswered_start(files, request_file, progress, reader_position);
  // Nothing answered lies before offset 0, so the file is not even opened for writing.
  if (start == 0) return;
  const std::unique_ptr<common::ReadableFile> in = files.open_read(request_file);
  // Reader and writer both start at byte 0 and advance by the same amounts, so each block is read
  // before it is overwritten. With full reads, a start of 150000 takes blocks of 65536, 65536 and
  // 18928 bytes.
  const std::unique_ptr<common::WritableFile> out =
      files.open_write(request_file, common::WriteMode::kOverwrite);
  std::string block(kBlankBlock, '\0');
  std::uint64_t left = start;
  while (left > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
    const std::size_t got = in->read(block.data(), want);
    if (got == 0) break;
    for (std::size_t i = 0; i < got; ++i) {
      if (block[i] != '\r' && block[i] != '\n') block[i] = ' ';
    }
    // Only the bytes just read go out; after a short read the rest of the block is stale.
    out->append(std::string_view(block.data(), got));
    left -= got;
  }
  out->close();
}

void copy_unanswered_messages(common::FileSystem& files, const std::string& request_file,
                              const RequestProgress& progress, std::uint64_t reader_position) {
  const std::uint64_t start = unanswered_start(files, request_file, progress, reader_position);
  common::append_file_tail(files, request_file, start, unanswered_file_name(request_file));
}

}  // namespace drovik
