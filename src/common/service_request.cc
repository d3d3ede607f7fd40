// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The frame header's and the answer's little-endian fields, read and written.

#include "service_request.h"

#include "byte_text.h"

namespace common {
namespace {

// Converts frame headers and answer codes to and from little-endian bytes. Both directions go
// through one pair of helpers that shift byte by byte, so the host's own byte order does not
// matter. The callers fix the layout: ax at offset 0, reply_size at 2, request_length at 4.
std::uint32_t little_endian(std::string_view bytes) {
  std::uint32_t value = 0;
  // Starts from the last byte, the most significant: 58h 02h gives 02h, then 0258h, which is 600.
  for (std::size_t i = bytes.size(); i-- > 0;) value = (value << 8) | byte_value(bytes[i]);
  return value;
}

// `size` may be at most 4, since shifting a 32-bit value by 32 or more is undefined.
void put_little_endian(std::uint32_t value, std::size_t size, char* bytes) {
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

FrameHeader read_frame_header(std::string_view bytes) {
  FrameHeader header;
  header.ax = static_cast<std::uint16_t>(little_endian(bytes.substr(0, 2)));
  header.reply_size = static_cast<std::uint16_t>(little_endian(bytes.substr(2, 2)));
  header.request_length = little_endian(bytes.substr(4, 4));
  return header;
}

std::uint16_t read_answer_ax(std::string_view answer) {
  return static_cast<std::uint16_t>(little_endian(answer.substr(0, kAnswerAxSize)));
}

std::string answer_ax(std::uint16_t ax) {
  std::string bytes(kAnswerAxSize, '\0');
  put_little_endian(ax, kAnswerAxSize, bytes.data());
  return bytes;
}

void write_frame_header(const FrameHeader& header, char* bytes) {
  put_little_endian(header.ax, 2, bytes);
  put_little_endian(header.reply_size, 2, bytes + 2);
  put_little_endian(header.request_length, 4, bytes + 4);
}

}  // namespace common
