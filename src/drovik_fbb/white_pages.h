// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// FBB's white pages, wp.sys, as the source of the builder's HLOOKUP.KX.
// The file is an array of fixed records without a header, written as the
// structure is in xfbbd's memory: 202 bytes a record where xfbbd keeps its
// two dates in 8 bytes (64-bit builds), 194 where it keeps them in 4. Each
// record holds, among others, the station's call sign (7 bytes at 0) and
// its active home BBS (41 bytes after the dates), both NUL-terminated; a
// record killed by the sysop has a NUL first byte. xfbbd rewrites or
// appends one record with one write and takes no lock, so a reader may see
// a partial record at the end.

#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_system.h"

namespace drovik_fbb {

// The two record layouts, by their size.
inline constexpr std::size_t kWideRecord = 202;    // 8-byte dates
inline constexpr std::size_t kNarrowRecord = 194;  // 4-byte dates

struct WhitePagesStation {
  std::string call_sign;  // upper case, at most 6 characters
  std::string home_bbs;   // hierarchical, without a leading "."
};

struct WhitePages {
  std::size_t record_size = 0;              // the layout the bytes were read by
  std::vector<WhitePagesStation> stations;  // in file order, each call sign once
  std::size_t passed_over = 0;    // killed records, records without a usable call sign or home
                                  // BBS, later records of a call sign already taken
  std::size_t partial_bytes = 0;  // a last record xfbbd was still writing
};

// The stations of the bytes of a wp.sys. The layout is the one the file's
// size and contents agree on: every whole record must read as a record of
// it (a killed record, or a call sign of letters and digits and a home BBS
// field of printable ASCII that ends within the record). Where both
// layouts read, the one the size fits exactly wins, then the one with
// more usable home BBSs, then the 202-byte one. Throws
// std::invalid_argument, saying why, when neither layout reads.
WhitePages read_white_pages(std::string_view bytes);

// The bytes of the wp.sys at `path` as xfbbd last wrote them whole: the
// file is read again until two reads in a row agree, at most
// `kSettlingReads` times. Throws ExecutionError as the file system does,
// and 75 when the file never settles or holds more than any white pages.
inline constexpr int kSettlingReads = 20;
std::string read_settled(common::FileSystem& files, const std::string& path);

// The builder's input: one line a station, its call sign padded with
// blanks to 12 columns, "." and its home BBS, CR LF.
std::string format_hlookup(const std::vector<WhitePagesStation>& stations);

}  // namespace drovik_fbb
