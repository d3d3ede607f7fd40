// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Addresses that are paths on this machine (a mirror on a local disk, the
// tests' fixtures): the file's modification time stands for the server's
// Last-Modified and its length for the size, so that an unchanged file is
// not copied again.

#pragma once

#include <string>

#include "callsignd/downloader.h"

namespace callsignd {

class LocalDownloader final : public Downloader {
 public:
  RemoteFile head(const std::string& address) override;
  // Unchanged when `known`'s Last-Modified and size are the file's now.
  std::optional<RemoteFile> get(const std::string& address, const RemoteFile& known,
                                const std::string& destination,
                                const TransferProgress& progress) override;
};

// `moment` as an HTTP date: "Sun, 06 Nov 1994 08:49:37 GMT", in English
// whatever the locale.
std::string http_date(std::time_t moment);

}  // namespace callsignd
