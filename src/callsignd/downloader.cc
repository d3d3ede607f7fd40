// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The choice of downloader by address, and the bounded retries around one.

#include "callsignd/downloader.h"

#include <utility>

#include "callsignd/curl_downloader.h"
#include "callsignd/local_downloader.h"

namespace callsignd {

// Routes each request by the form of its address and, separately, repeats requests that fail for a
// passing reason. The prefix test is case-sensitive, and whatever does not match is taken as a
// local path. The retrying class wraps a downloader it does not own, which must outlive it, and
// sends both of its methods through one shared loop.
bool is_url(const std::string& address) {
  return address.rfind("http://", 0) == 0 || address.rfind("https://", 0) == 0;
}

namespace {

class AddressDownloader final : public Downloader {
 public:
  explicit AddressDownloader(std::string ca_file) : ca_file_(std::move(ca_file)) {}
  RemoteFile head(const std::string& address) override { return of(address).head(address); }
  std::optional<RemoteFile> get(const std::string& address, const RemoteFile& known,
                                const std::string& destination,
                                const TransferProgress& progress) override {
    return of(address).get(address, known, destination, progress);
  }

 private:
  Downloader& of(const std::string& address) {
    if (!is_url(address)) return local_;
    // Made at the first URL and kept for later ones, so local paths alone never create a curl
    // downloader.
    if (!curl_) curl_ = std::make_unique<CurlDownloader>(ca_file_);
    return *curl_;
  }

  std::string ca_file_;
  std::unique_ptr<CurlDownloader> curl_;
  LocalDownloader local_;
};

}  // namespace

std::unique_ptr<Downloader> make_downloader(const std::string& ca_file) {
  return std::make_unique<AddressDownloader>(ca_file);
}

template <typename Call>
auto RetryingDownloader::retried(Call call) -> decltype(call()) {
  for (int attempt = 1;; ++attempt) {
    try {
      return call();
    } catch (const DownloadError& error) {
      // The bare throw passes on the error being handled unchanged, its `missing` mark included.
      // The last attempt leaves here too, before a pause that nothing would follow.
      if (!error.transient() || attempt >= kAttempts) throw;
      sleep_(kFirstPause * attempt);
    }
  }
}

RemoteFile RetryingDownloader::head(const std::string& address) {
  return retried([&] { return inner_.head(address); });
}

std::optional<RemoteFile> RetryingDownloader::get(const std::string& address,
                                                  const RemoteFile& known,
                                                  const std::string& destination,
                                                  const TransferProgress& progress) {
  // Each attempt passes the same `known` and destination; by the interface's contract get empties
  // that file first, so a part left by a cut transfer is not added to.
  return retried([&] { return inner_.get(address, known, destination, progress); });
}

}  // namespace callsignd
