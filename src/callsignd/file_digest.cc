// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The file read block by block into one EVP digest context.

#include "callsignd/file_digest.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "common/descriptor_io.h"

namespace callsignd {
namespace {

// Hashes a file of any size with a fixed amount of memory, feeding one block at a time to the
// digest and then spelling the result in hex. The descriptor and the context are released by their
// owners on every return, and a failure at any step gives nothing rather than the digest of a
// part.
constexpr std::size_t kBlockSize = 1 << 20;

struct ContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

std::optional<std::string> file_sha256(const std::string& path) {
  // Without O_NONBLOCK, opening a FIFO would wait for a writer. The type is asked of the open
  // descriptor, so the answer is about the very file that is read.
  common::UniqueDescriptor file(
      ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st;
  if (file.fd() < 0 || ::fstat(file.fd(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const std::unique_ptr<EVP_MD_CTX, ContextDeleter> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    return std::nullopt;
  }
  std::vector<char> buffer(kBlockSize);
  for (;;) {
    const ssize_t got = common::read_some(file.fd(), buffer.data(), buffer.size());
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    if (EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(got)) != 1) {
      return std::nullopt;
    }
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1) return std::nullopt;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    // High half first, so the byte 0x3a becomes "3a"; the 32 bytes give 64 characters.
    text.push_back(kHex[digest[i] >> 4]);
    text.push_back(kHex[digest[i] & 0x0f]);
  }
  return text;
}

}  // namespace callsignd
