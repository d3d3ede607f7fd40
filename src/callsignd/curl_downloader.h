// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// http:// and https:// addresses through libcurl: certificates checked
// (against the system's authorities, or those of a file named), at most
// five redirections (from an https address to https only, from an http one
// to http or https), a connection within
// 30 seconds, a transfer that never stalls for a minute and ends within
// three hours. A GET is conditional on the ETag (If-None-Match) and the
// Last-Modified (If-Modified-Since) fetched before; a Last-Modified later
// than the local clock is no condition, since a server would answer every
// later file with 304 Not Modified.

#pragma once

#include <string>

#include "callsignd/downloader.h"

namespace callsignd {

class CurlDownloader final : public Downloader {
 public:
  // `ca_file`: the certificate authorities' file; the system's when empty.
  explicit CurlDownloader(std::string ca_file = "");
  RemoteFile head(const std::string& address) override;
  std::optional<RemoteFile> get(const std::string& address, const RemoteFile& known,
                                const std::string& destination,
                                const TransferProgress& progress) override;

 private:
  std::string ca_file_;
};

}  // namespace callsignd
