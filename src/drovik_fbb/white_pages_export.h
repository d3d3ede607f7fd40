// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// drovik-fbb --export-wp: the builder's input HLOOKUP.KX, in the server
// directory, from FBB's white pages, DATA/wp/wp.sys (DATA as fbbgetconf
// names it). wp.sys is read while xfbbd may write it, until two reads
// agree; HLOOKUP.KX is replaced whole or not at all (written as
// WPEXPORT.NEW beside it, out to the disk, then renamed), so that a file
// that is not FBB's white pages, or a failing disk, leaves it as it was.

#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

#include "common/fbb_setup.h"
#include "common/file_system.h"
#include "drovik_fbb/fbb_server.h"

namespace drovik_fbb {

inline constexpr const char* kExportName = "HLOOKUP.KX";
inline constexpr const char* kExportTemporaryName = "WPEXPORT.NEW";

// Why an export wrote nothing, in one sentence naming the file concerned.
class ExportFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ExportCount {
  std::string source;             // the wp.sys read
  std::size_t record_size = 0;    // the layout it was read by
  std::size_t stations = 0;       // lines written
  std::size_t passed_over = 0;    // records not taken
  std::size_t partial_bytes = 0;  // a last record xfbbd was still writing
};

// Where FBB keeps its white pages. Throws ExportFailure when FBB's settings
// name no data directory.
std::string white_pages_file(const common::FbbSetup& fbb);

// Writes `target` from the wp.sys at `source`. Throws ExportFailure, with
// `target` as it was, when the file cannot be read, is not FBB's white
// pages, holds no station with a home BBS, or `target` cannot be written.
ExportCount export_white_pages(common::FileSystem& files, const std::string& source,
                               const std::string& target = kExportName);

// The one line that tells what an export took.
std::string describe(const ExportCount& count, const std::string& target = kExportName);

// The command: FBB's settings through fbbgetconf, the export into the
// current directory, its line on standard output and in drovik-fbb.log (a
// failure on standard error and in the log). Exit status 0, or 1.
int run_export_wp(ServerPlatform& platform);

}  // namespace drovik_fbb
