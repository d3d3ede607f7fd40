// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The one failure type of the programs: a numbered execution error, as the
// error log records it. The platform layer throws it with the code that fits
// the failure and the name of the file involved; each program catches it once
// at its top and ends the run in order.

#pragma once

#include <stdexcept>
#include <string>

namespace common {

// A memory allocation failed.
inline constexpr int kOutOfMemory = 7;
// Codes the file layer maps its failures to.
inline constexpr int kInternalError = 51;
inline constexpr int kBadFileNumber = 52;
inline constexpr int kFileNotFound = 53;
inline constexpr int kFileAlreadyExists = 58;
inline constexpr int kDiskFull = 61;
inline constexpr int kInputPastEnd = 62;
inline constexpr int kPermissionDenied = 70;
inline constexpr int kPathFileAccess = 75;
inline constexpr int kPathNotFound = 76;

class ExecutionError : public std::runtime_error {
 public:
  ExecutionError(int code, std::string file);

  int code() const { return code_; }
  // The file the failing operation was working on; may be empty.
  const std::string& file() const { return file_; }

 private:
  int code_;
  std::string file_;
};

// Maps an errno value of a failed file operation to an execution error code:
// a missing file 53, a missing directory 76, a name that is a directory or
// cannot be reached 75, a refused permission 70, a full disk 61, a name
// that is taken 58, else 51.
int error_code_for_errno(int err);

}  // namespace common
