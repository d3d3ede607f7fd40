// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// http:// and https:// addresses through libcurl: certificates checked,
// at most five redirections (to http or https only), a connection within
// 30 seconds, a transfer that never stalls for a minute and ends within
// three hours. A GET is conditional on the ETag (If-None-Match) and the
// Last-Modified (If-Modified-Since) fetched before.

#pragma once

#include <string>

#include "callsignd/downloader.h"

namespace callsignd {

class CurlDownloader final : public Downloader {
 public:
  CurlDownloader();
  RemoteFile head(const std::string& address) override;
  std::optional<RemoteFile> get(const std::string& address, const RemoteFile& known,
                                const std::string& destination,
                                const TransferProgress& progress) override;
};

}  // namespace callsignd
