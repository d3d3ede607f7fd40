// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Fetching the public data files, behind a small interface so that the
// update's logic runs on a fake in its tests: an address is an http(s) URL
// (curl_downloader.h) or a path on this machine (local_downloader.h). A
// fetch is conditional on what was fetched before, and every failure is one
// DownloadError whose message names the address.

#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace callsignd {

// A fetch that failed. `transient` when trying again later may succeed (no
// connection, a timeout, a cut transfer, a 5xx answer); not for a missing
// file (404) or a file that cannot be written. `missing` when the file is
// not there at all (an answer 404 or 410, no such file in the folder), as
// a day the public site has no daily file for.
class DownloadError : public std::runtime_error {
 public:
  DownloadError(const std::string& message, bool transient)
      : std::runtime_error(message), transient_(transient) {}
  static DownloadError missing(const std::string& message) {
    DownloadError error(message, false);
    error.missing_ = true;
    return error;
  }
  bool transient() const { return transient_; }
  bool missing() const { return missing_; }

 private:
  bool transient_;
  bool missing_ = false;
};

// What the server says of a file: its validators (ETag, Last-Modified as
// sent), its size, and its date: Last-Modified, or the answer's Date when
// the server sends no Last-Modified, or 0 when it sends neither.
struct RemoteFile {
  std::string etag;
  std::string last_modified;
  std::int64_t size = -1;  // -1 when unknown
  std::time_t date = 0;
};

// Bytes done and the total (-1 when unknown), as a transfer goes on.
using TransferProgress = std::function<void(std::uint64_t done, std::int64_t total)>;

class Downloader {
 public:
  virtual ~Downloader() = default;

  // What the file at `address` is now, without its bytes (a HEAD request).
  // Throws DownloadError.
  virtual RemoteFile head(const std::string& address) = 0;

  // Writes the file at `address` to the file at `destination` (created or
  // emptied first) and returns what the server said of it; or, when `known`
  // has a validator and the file has not changed since (304 Not Modified),
  // writes nothing and returns nothing. Throws DownloadError; `destination`
  // may then hold part of the file.
  virtual std::optional<RemoteFile> get(const std::string& address, const RemoteFile& known,
                                        const std::string& destination,
                                        const TransferProgress& progress) = 0;
};

// The real downloader: each address through curl when it is an http:// or
// https:// URL, as a path on this machine otherwise. `ca_file`, when not
// empty, is the file of the certificate authorities https servers are
// checked against in place of the system's.
std::unique_ptr<Downloader> make_downloader(const std::string& ca_file = "");

// True for an http:// or https:// address.
bool is_url(const std::string& address);

// Tries `inner` again while its failure is transient: up to kAttempts
// times in all, pausing kFirstPause after the first failed attempt, twice
// that after the second, and so on (3 and then 6 seconds). The pause is
// `sleep`, so that tests record its lengths instead of waiting them out.
class RetryingDownloader final : public Downloader {
 public:
  static constexpr int kAttempts = 3;
  static constexpr std::chrono::seconds kFirstPause{3};

  using Sleep = std::function<void(std::chrono::seconds pause)>;
  RetryingDownloader(Downloader& inner, Sleep sleep) : inner_(inner), sleep_(std::move(sleep)) {}

  RemoteFile head(const std::string& address) override;
  std::optional<RemoteFile> get(const std::string& address, const RemoteFile& known,
                                const std::string& destination,
                                const TransferProgress& progress) override;

 private:
  template <typename Call>
  auto retried(Call call) -> decltype(call());

  Downloader& inner_;
  Sleep sleep_;
};

}  // namespace callsignd
