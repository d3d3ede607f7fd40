// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "execution_error.h"

#include <cerrno>
#include <cstring>

#include "numbers.h"

namespace common {

// Carries a failure's code and file name as an exception, and maps errno values to such codes. The
// message is built in the base class, which is initialised first, so `file` is still whole there
// and is moved only afterwards.
ExecutionError::ExecutionError(int code, std::string file)
    : std::runtime_error("execution error " + format_integer(code) +
                         (file.empty() ? std::string() : " on " + file)),
      code_(code),
      file_(std::move(file)) {}

int error_code_for_errno(int err) {
  switch (err) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
      return kPathNotFound;
    case EISDIR:
    case ELOOP:
    case ENAMETOOLONG:
      return kPathFileAccess;
    case EACCES:
    case EPERM:
    case EROFS:
      return kPermissionDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskFull;
    case EEXIST:
      return kFileAlreadyExists;
    case EBADF:
      return kBadFileNumber;
    // Values without a case, EIO for one, become 51.
    default:
      return kInternalError;
  }
}

}  // namespace common
