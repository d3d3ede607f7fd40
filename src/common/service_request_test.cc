// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The frame header as bytes: what a client writes is what the service
// reads, little-endian, whatever the field's value.

#include "common/service_request.h"

#include <gtest/gtest.h>

#include <string>

namespace common {
namespace {

TEST(FrameHeader, WrittenAndReadLittleEndian) {
  struct Case {
    FrameHeader header;
    std::string bytes;
  } const cases[] = {
      {{0x9901, 600, 517}, std::string("\x01\x99\x58\x02\x05\x02\x00\x00", 8)},
      {{0x0000, 0, 0}, std::string(8, '\0')},
      {{0xFFFF, 0xFFFF, 0xFFFFFFFF}, std::string(8, '\xFF')},
      {{0x1234, 0x5678, 0x01020304}, std::string("\x34\x12\x78\x56\x04\x03\x02\x01", 8)},
  };
  for (const Case& c : cases) {
    std::string written(kFrameHeaderSize, '?');
    write_frame_header(c.header, written.data());
    EXPECT_EQ(c.bytes, written);
    const FrameHeader read = read_frame_header(c.bytes);
    EXPECT_EQ(c.header.ax, read.ax);
    EXPECT_EQ(c.header.reply_size, read.reply_size);
    EXPECT_EQ(c.header.request_length, read.request_length);
  }
}

}  // namespace
}  // namespace common
