// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The callsign service's frame and request layouts, beside the reply
// layouts of service_reply.h: the frame header the clients write and the
// service reads, the request codes, and where each request carries its
// call sign or postal code.

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace common {

// A frame is AX (2 bytes LE), the reply size (2 bytes LE), the request
// length (4 bytes LE) and the request.
inline constexpr std::size_t kFrameHeaderSize = 8;

struct FrameHeader {
  std::uint16_t ax = 0;
  std::uint16_t reply_size = 0;
  std::uint32_t request_length = 0;
};

// The header in the first kFrameHeaderSize bytes of `bytes` (which must hold
// at least that many).
FrameHeader read_frame_header(std::string_view bytes);

// The header's kFrameHeaderSize bytes, written into `bytes`.
void write_frame_header(const FrameHeader& header, char* bytes);

// AL, the low byte of AX: the installation check or a request.
inline constexpr std::uint8_t kInstallationCheck = 0x00;
inline constexpr std::uint8_t kRequestCall = 0x01;

// AX: the service's id in AH, the call in AL.
constexpr std::uint16_t frame_ax(std::uint8_t id, std::uint8_t call) {
  return static_cast<std::uint16_t>((id << 8) | call);
}

// An answer is an AX (2 bytes LE) and the reply of the size the frame
// asked for.
inline constexpr std::size_t kAnswerAxSize = 2;

// The AX at the start of `answer` (which must hold kAnswerAxSize bytes).
std::uint16_t read_answer_ax(std::string_view answer);

// The kAnswerAxSize bytes an answer with `ax` begins with.
std::string answer_ax(std::uint16_t ax);

// A request's first byte names it.
inline constexpr char kOpeningRequestCode = 0x03;
inline constexpr char kCallSignRequestCode = 0x04;
inline constexpr char kPostalCodeRequestCode = 0x15;

// The call-sign request: the code and five bytes, the call sign from
// offset kCallSignOffset up to a blank or 00h, then 500 blanks and 00h.
inline constexpr std::size_t kCallSignOffset = 6;
inline constexpr std::size_t kCallSignTrailer = 501;
inline constexpr std::size_t kLongestCallSign = 10;

// The postal-code request: 64 bytes, the code in the five from offset 4.
inline constexpr std::size_t kPostalCodeRequestSize = 64;
inline constexpr std::size_t kPostalCodeOffset = 4;
inline constexpr std::size_t kPostalCodeLength = 5;

}  // namespace common
