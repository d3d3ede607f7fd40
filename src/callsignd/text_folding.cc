// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The UTF-8 decoder and the folding table. The decoder accepts only the
// shortest form of each code point and no surrogates; a byte that cannot
// start or continue a character is dropped alone, so decoding resumes at the
// next byte.

#include "callsignd/text_folding.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "common/byte_text.h"

namespace callsignd {
namespace {

// U+00C0 to U+017F, one entry a code point: the ASCII it folds to.
constexpr std::array<std::string_view, 0x180 - 0xC0> kLatinTable = {
    // U+00C0
    "A",
    "A",
    "A",
    "A",
    "A",
    "A",
    "AE",
    "C",
    "E",
    "E",
    "E",
    "E",
    "I",
    "I",
    "I",
    "I",
    // U+00D0: the multiplication sign folds to nothing
    "D",
    "N",
    "O",
    "O",
    "O",
    "O",
    "O",
    "",
    "O",
    "U",
    "U",
    "U",
    "U",
    "Y",
    "TH",
    "ss",
    // U+00E0
    "a",
    "a",
    "a",
    "a",
    "a",
    "a",
    "ae",
    "c",
    "e",
    "e",
    "e",
    "e",
    "i",
    "i",
    "i",
    "i",
    // U+00F0: the division sign folds to nothing
    "d",
    "n",
    "o",
    "o",
    "o",
    "o",
    "o",
    "",
    "o",
    "u",
    "u",
    "u",
    "u",
    "y",
    "th",
    "y",
    // U+0100
    "A",
    "a",
    "A",
    "a",
    "A",
    "a",
    "C",
    "c",
    "C",
    "c",
    "C",
    "c",
    "C",
    "c",
    "D",
    "d",
    // U+0110
    "D",
    "d",
    "E",
    "e",
    "E",
    "e",
    "E",
    "e",
    "E",
    "e",
    "E",
    "e",
    "G",
    "g",
    "G",
    "g",
    // U+0120
    "G",
    "g",
    "G",
    "g",
    "H",
    "h",
    "H",
    "h",
    "I",
    "i",
    "I",
    "i",
    "I",
    "i",
    "I",
    "i",
    // U+0130
    "I",
    "i",
    "IJ",
    "ij",
    "J",
    "j",
    "K",
    "k",
    "k",
    "L",
    "l",
    "L",
    "l",
    "L",
    "l",
    "L",
    // U+0140
    "l",
    "L",
    "l",
    "N",
    "n",
    "N",
    "n",
    "N",
    "n",
    "n",
    "N",
    "n",
    "O",
    "o",
    "O",
    "o",
    // U+0150
    "O",
    "o",
    "OE",
    "oe",
    "R",
    "r",
    "R",
    "r",
    "R",
    "r",
    "S",
    "s",
    "S",
    "s",
    "S",
    "s",
    // U+0160
    "S",
    "s",
    "T",
    "t",
    "T",
    "t",
    "T",
    "t",
    "U",
    "u",
    "U",
    "u",
    "U",
    "u",
    "U",
    "u",
    // U+0170
    "U",
    "u",
    "U",
    "u",
    "W",
    "w",
    "Y",
    "y",
    "Y",
    "Z",
    "z",
    "Z",
    "z",
    "Z",
    "z",
    "s",
};

// Punctuation outside that range that names and addresses carry.
std::string_view fold_punctuation(std::uint32_t code_point) {
  switch (code_point) {
    case 0x00A0:  // no-break space
      return " ";
    case 0x2010:
    case 0x2011:
    case 0x2012:
    case 0x2013:
    case 0x2014:
      return "-";
    case 0x2018:
    case 0x2019:
    case 0x201A:
    case 0x2032:
      return "'";
    case 0x201C:
    case 0x201D:
    case 0x201E:
      return "\"";
    default:
      return "";
  }
}

std::string_view fold_code_point(std::uint32_t code_point) {
  if (code_point >= 0xC0 && code_point < 0x180) return kLatinTable[code_point - 0xC0];
  return fold_punctuation(code_point);
}

struct Decoded {
  std::uint32_t code_point;
  std::size_t length;
};

bool is_continuation(unsigned byte) { return (byte & 0xC0) == 0x80; }

// The character that starts at `text[at]` (a byte of 80h or above), or
// nothing when those bytes are not a valid UTF-8 sequence.
std::optional<Decoded> decode_sequence(std::string_view text, std::size_t at) {
  const unsigned lead = common::byte_value(text[at]);
  std::size_t length;
  std::uint32_t value;
  std::uint32_t minimum;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  if (text.size() - at < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned byte = common::byte_value(text[at + i]);
    if (!is_continuation(byte)) return std::nullopt;
    value = (value << 6) | (byte & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return std::nullopt;
  }
  return Decoded{value, length};
}

bool is_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    if (common::byte_value(text[at]) < 0x80) {
      ++at;
    } else if (const auto decoded = decode_sequence(text, at)) {
      at += decoded->length;
    } else {
      return false;
    }
  }
  return true;
}

// The characters of Windows-1252 at 80h to 9Fh (0 where it has none); from
// A0h on its bytes are the code points of the same value.
constexpr std::uint32_t kWindows1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

std::uint32_t windows_1252_code_point(unsigned byte) {
  return byte >= 0x80 && byte < 0xA0 ? kWindows1252[byte - 0x80] : byte;
}

void fold_ascii_byte(char c, std::string& out) {
  const unsigned byte = common::byte_value(c);
  out.push_back(byte < 0x20 || byte == 0x7F ? ' ' : c);
}

}  // namespace

std::string fold_to_ascii(std::string_view text) {
  // Printable ASCII, which nearly every field is, folds to itself.
  if (std::all_of(text.begin(), text.end(), [](char c) {
        const unsigned byte = common::byte_value(c);
        return byte >= 0x20 && byte < 0x7F;
      })) {
    return std::string(common::trim_blanks(text));
  }
  std::string out;
  out.reserve(text.size());
  if (is_utf8(text)) {
    for (std::size_t at = 0; at < text.size();) {
      if (common::byte_value(text[at]) < 0x80) {
        fold_ascii_byte(text[at++], out);
      } else {
        const Decoded decoded = *decode_sequence(text, at);
        out.append(fold_code_point(decoded.code_point));
        at += decoded.length;
      }
    }
  } else {
    for (const char c : text) {
      if (common::byte_value(c) < 0x80) {
        fold_ascii_byte(c, out);
      } else {
        out.append(fold_code_point(windows_1252_code_point(common::byte_value(c))));
      }
    }
  }
  return std::string(common::trim_blanks(out));
}

}  // namespace callsignd
