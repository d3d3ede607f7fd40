// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "common/file_times.h"

#include <sys/stat.h>

#include <ctime>

namespace common {

std::optional<LocalTime> modified_local_time(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  std::tm local{};
  if (::localtime_r(&status.st_mtime, &local) == nullptr) return std::nullopt;
  return LocalTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                   local.tm_hour,        local.tm_min,     local.tm_sec};
}

}  // namespace common
