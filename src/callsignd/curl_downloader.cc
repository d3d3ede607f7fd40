// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// One easy handle a request. The answer's headers are collected as they
// come, those of a redirection's answer dropped at the next status line, so
// that the validators are the final file's.

#include "callsignd/curl_downloader.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <utility>

#include "common/byte_text.h"
#include "common/descriptor_io.h"
#include "common/numbers.h"
#include "common/version.h"

namespace callsignd {
namespace {

// Each request gets a Request, which sets up a libcurl handle and passes its own Exchange to the
// callbacks. While perform runs, on_header fills in the file's details, on_body writes and counts
// the bytes, and on_transfer reports progress. Only afterwards does check_status judge the HTTP
// status, so the body of an error answer may already be in the destination by then. Failures leave
// as DownloadError, whose flag tells whether another attempt may help.
constexpr long kConnectSeconds = 30;
constexpr long kStallSeconds = 60;
// Works together with kStallSeconds: a transfer slower than 100 bytes a second for 60 seconds on
// end is given up with CURLE_OPERATION_TIMEDOUT, which transient() counts as worth another
// attempt.
constexpr long kStallBytesASecond = 100;
// Limits the whole request, connecting and redirections included, to 10800 seconds.
constexpr long kTransferSeconds = 3 * 3600;

// What the callbacks and the Request share for one transfer. A negative fd means the body is
// dropped; write_errno stays 0 unless writing to fd failed.
struct Exchange {
  RemoteFile file;
  int fd = -1;
  std::uint64_t written = 0;
  int write_errno = 0;
  const TransferProgress* progress = nullptr;
};

bool has_prefix_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         common::to_upper_ascii(text.substr(0, prefix.size())) == common::to_upper_ascii(prefix);
}

// libcurl calls this once for each header line, and the data has no terminating NUL, hence the
// view with an explicit length. Returning anything but size * count would abort the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  line = common::trim_blanks(line);
  if (has_prefix_ignoring_case(line, "HTTP/")) exchange.file = {};
  // Splits at the first colon only, so the colons of a time such as 10:20:30 stay in the value.
  // Status lines and the blank line after the headers normally have none and end here.
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return size * count;
  const std::string_view name = line.substr(0, colon);
  const std::string value(common::trim_blanks(line.substr(colon + 1)));
  // Equal length plus a matching prefix makes this a whole-name comparison that ignores case:
  // "etag" matches "ETag", "ETag-Extra" does not.
  const auto is = [&name](std::string_view wanted) {
    return name.size() == wanted.size() && has_prefix_ignoring_case(name, wanted);
  };
  if (is("ETag")) exchange.file.etag = value;
  if (is("Last-Modified")) {
    exchange.file.last_modified = value;
    const time_t date = curl_getdate(value.c_str(), nullptr);
    // curl_getdate gives -1 for text it cannot read; the date then keeps its earlier value.
    if (date > 0) exchange.file.date = date;
  }
  // Date only stands in for a missing Last-Modified. The order of the two headers does not matter:
  // a readable Last-Modified that comes later overwrites the date set here.
  if (is("Date") && exchange.file.last_modified.empty()) {
    const time_t date = curl_getdate(value.c_str(), nullptr);
    if (date > 0) exchange.file.date = date;
  }
  if (is("Content-Length")) {
    const auto length = common::parse_unsigned(value);
    if (length) exchange.file.size = static_cast<std::int64_t>(*length);
  }
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  if (exchange.fd < 0) return size * count;
  if (!common::write_all(exchange.fd, std::string_view(data, size * count))) {
    // perform() recognises a failed write by a write_errno other than 0, so EIO fills in when
    // errno holds nothing.
    exchange.write_errno = errno != 0 ? errno : EIO;
    return 0;  // ends the transfer with CURLE_WRITE_ERROR
  }
  exchange.written += size * count;
  return size * count;
}

int on_transfer(void* user, curl_off_t total, curl_off_t done, curl_off_t, curl_off_t) {
  auto& exchange = *static_cast<Exchange*>(user);
  // Calls before the first byte are skipped. libcurl gives a total of 0 while the size is unknown,
  // which is passed on as -1.
  if (exchange.progress != nullptr && *exchange.progress && done > 0) {
    (*exchange.progress)(static_cast<std::uint64_t>(done), total > 0 ? total : -1);
  }
  // Any other value would make libcurl abort the transfer.
  return 0;
}

// Failures that may pass: the network, the server, a cut transfer.
bool transient(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_PARTIAL_FILE:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return true;
    // A rejected certificate, a malformed address or too many redirections land here, since
    // repeating the request would give the same result.
    default:
      return false;
  }
}

struct HandleDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// The handle keeps pointers to error_ and exchange_, so a Request has to stay where it was built
// until its transfer is over.
class Request {
 public:
  Request(const std::string& address, const std::string& ca_file)
      : address_(address), handle_(curl_easy_init()) {
    if (!handle_) throw DownloadError(address + ": cannot start a transfer", false);
    // libcurl may fail without writing a message; the empty string lets perform() notice that and
    // use the general text for the code.
    error_[0] = '\0';
    set(CURLOPT_URL, address.c_str());
    set(CURLOPT_ERRORBUFFER, error_);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, 5L);
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirection never takes an https address to plain http.
    set(CURLOPT_REDIR_PROTOCOLS_STR, address.rfind("https://", 0) == 0 ? "https" : "http,https");
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca_file.empty()) set(CURLOPT_CAINFO, ca_file.c_str());
    set(CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
    set(CURLOPT_LOW_SPEED_LIMIT, kStallBytesASecond);
    set(CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    set(CURLOPT_TIMEOUT, kTransferSeconds);
    user_agent_ = std::string("callsignd/") + common::kVersion;
    set(CURLOPT_USERAGENT, user_agent_.c_str());
    set(CURLOPT_HEADERFUNCTION, on_header);
    set(CURLOPT_HEADERDATA, &exchange_);
    set(CURLOPT_WRITEFUNCTION, on_body);
    set(CURLOPT_WRITEDATA, &exchange_);
  }

  // curl_easy_setopt is variadic and converts nothing, so numbers must be passed as long (1L, not
  // 1).
  template <typename Value>
  void set(CURLoption option, Value value) {
    if (curl_easy_setopt(handle_.get(), option, value) != CURLE_OK) {
      throw DownloadError(address_ + ": this libcurl lacks an option the download needs", false);
    }
  }

  void add_header(const std::string& header) {
    curl_slist* list = curl_slist_append(headers_.get(), header.c_str());
    if (list == nullptr) throw DownloadError(address_ + ": out of memory", false);
    // Appending to a list returns the same head, so reset() alone would free the list just
    // extended. Releasing only after the null check keeps the old list owned when the append
    // fails.
    headers_.release();
    headers_.reset(list);
    set(CURLOPT_HTTPHEADER, headers_.get());
  }

  // Only the address of `progress` is kept, so it must outlive perform().
  void show_progress(const TransferProgress& progress) {
    exchange_.progress = &progress;
    set(CURLOPT_XFERINFOFUNCTION, on_transfer);
    set(CURLOPT_XFERINFODATA, &exchange_);
    set(CURLOPT_NOPROGRESS, 0L);
  }

  // Runs the request; the HTTP status of the answer. Throws DownloadError
  // when no whole answer came.
  long perform(int fd, const std::string& destination) {
    exchange_.fd = fd;
    const CURLcode code = curl_easy_perform(handle_.get());
    // Tested before the general case so that the message names the destination and the system's
    // reason, such as a full disk; such a failure is not marked for another attempt.
    if (code == CURLE_WRITE_ERROR && exchange_.write_errno != 0) {
      throw DownloadError(
          "cannot write " + destination + ": " + std::strerror(exchange_.write_errno), false);
    }
    if (code != CURLE_OK) {
      const std::string detail = error_[0] != '\0' ? error_ : curl_easy_strerror(code);
      throw DownloadError(address_ + ": " + detail, transient(code));
    }
    long status = 0;
    curl_easy_getinfo(handle_.get(), CURLINFO_RESPONSE_CODE, &status);
    return status;
  }

  // An answer other than 200 (and 304 where it may come) as the error it is.
  void check_status(long status, bool may_be_unchanged) const {
    if (status == 200 || (status == 304 && may_be_unchanged)) return;
    const std::string message = address_ + ": the server answered " +
                                common::format_integer(status) +
                                (status == 404 || status == 410 ? " (no such file)" : "");
    if (status == 404 || status == 410) throw DownloadError::missing(message);
    // For example, 503 and 429 may pass and are marked for another attempt, while 403 is final.
    const bool again = status >= 500 || status == 408 || status == 429;
    throw DownloadError(message, again);
  }

  Exchange& exchange() { return exchange_; }

 private:
  std::string address_;
  std::unique_ptr<CURL, HandleDeleter> handle_;
  std::unique_ptr<curl_slist, ListDeleter> headers_;
  std::string user_agent_;
  char error_[CURL_ERROR_SIZE];
  Exchange exchange_;
};

}  // namespace

CurlDownloader::CurlDownloader(std::string ca_file) : ca_file_(std::move(ca_file)) {
  // Once a process; later calls only count.
  curl_global_init(CURL_GLOBAL_DEFAULT);
}

RemoteFile CurlDownloader::head(const std::string& address) {
  Request request(address, ca_file_);
  request.set(CURLOPT_NOBODY, 1L);
  // No condition was sent, so a 304 counts as an error here; the -1 stands for no output file.
  request.check_status(request.perform(-1, ""), false);
  return request.exchange().file;
}

std::optional<RemoteFile> CurlDownloader::get(const std::string& address, const RemoteFile& known,
                                              const std::string& destination,
                                              const TransferProgress& progress) {
  Request request(address, ca_file_);
  if (!known.etag.empty()) request.add_header("If-None-Match: " + known.etag);
  const bool since = !known.last_modified.empty() &&
                     curl_getdate(known.last_modified.c_str(), nullptr) <= std::time(nullptr);
  if (since) request.add_header("If-Modified-Since: " + known.last_modified);
  if (progress) request.show_progress(progress);
  // The destination is created or emptied before the request goes out, so after a 304 it exists
  // but holds no earlier content.
  common::UniqueDescriptor out(
      ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!out.valid()) {
    throw DownloadError("cannot write " + destination + ": " + std::strerror(errno), false);
  }
  const long status = request.perform(out.fd(), destination);
  // Closed by hand because a write error may only show up at close, and a destructor could not
  // report it.
  if (::close(out.release()) != 0) {
    throw DownloadError("cannot write " + destination + ": " + std::strerror(errno), false);
  }
  // A 304 is accepted only if at least one of the two conditions was sent.
  request.check_status(status, !known.etag.empty() || since);
  if (status == 304) return std::nullopt;
  RemoteFile file = request.exchange().file;
  // With a Content-Length of 1000 and 800 bytes written, this throws an error marked for another
  // attempt. A negative size means no length was announced, and the check is skipped.
  if (file.size >= 0 && static_cast<std::uint64_t>(file.size) != request.exchange().written) {
    throw DownloadError(address + ": the transfer ended early", true);
  }
  file.size = static_cast<std::int64_t>(request.exchange().written);
  return file;
}

}  // namespace callsignd
