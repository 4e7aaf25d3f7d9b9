/*
 * Computes MD5 through OpenSSL's EVP interface while bytes pass by, and copies one descriptor into
 * another in blocks of 1 MiB, hashing each block just before it is written. Each object owns one
 * digest context that Start reinitialises, so Finish leaves it ready for the next digest. Every
 * failure here becomes a std::system_error built by Fail.
 */
#include "engine/location/HashingCopy.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "util/AtomicFile.h"

namespace orvel {
namespace {

// Large sequential blocks: few system calls, and the digest runs over memory that is still cached.
constexpr std::size_t BufferSize = 1 << 20;

// The message is the action alone when `what` is empty, else both joined by a space: ("Cannot
// read", "/a/b") gives "Cannot read /a/b".
[[noreturn]] void Fail(int error, const char* action, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what.empty() ? std::string(action) : action + (" " + what));
}

const EVP_MD* MD5() {
  // Fetched once per process; if the fetch gives null, every later call throws again.
  static const EVP_MD* const md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
  if (!md5) Fail(EIO, "Cannot hash", "");
  return md5;
}

}  // namespace

THashingCopy::THashingCopy() : context_(EVP_MD_CTX_new(), &EVP_MD_CTX_free) {
  if (!context_) throw std::bad_alloc();
  Start();
}

THashingCopy::~THashingCopy() = default;

void THashingCopy::Start() {
  if (EVP_DigestInit_ex(context_.get(), MD5(), nullptr) != 1) Fail(EIO, "Cannot hash", "");
}

void THashingCopy::Update(const void* data, std::size_t size) {
  if (size > 0 && EVP_DigestUpdate(context_.get(), data, size) != 1) Fail(EIO, "Cannot hash", "");
}

std::string THashingCopy::Finish() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context_.get(), digest, &length) != 1) Fail(EIO, "Cannot hash", "");
  // Reinitialised at once, so the object needs no separate reset before its next Update.
  Start();
  return HexText(digest, length);
}

std::string THashingCopy::HexText(const unsigned char* data, std::size_t size) {
  static constexpr char Hex[] = "0123456789abcdef";
  std::string text(size * 2, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    // High nibble first: byte 0xA7 becomes "a7", and a 16-byte MD5 becomes 32 characters.
    text[2 * i] = Hex[data[i] >> 4];
    text[2 * i + 1] = Hex[data[i] & 0x0F];
  }
  return text;
}

std::optional<std::string> THashingCopy::Copy(int sourceFd, int targetFd, const TProgress& progress,
                                              const std::string& what) {
  ::posix_fadvise(sourceFd, 0, 0, POSIX_FADV_SEQUENTIAL);
  THashingCopy hash;
  const std::unique_ptr<char[]> buffer(new char[BufferSize]);
  std::int64_t done = 0;
  for (;;) {
    // Fill the whole buffer where the source allows, so the writes stay large too.
    std::size_t filled = 0;
    while (filled < BufferSize) {
      const ssize_t length = ::read(sourceFd, buffer.get() + filled, BufferSize - filled);
      if (length < 0) {
        // An interrupted read is retried, not reported.
        if (errno == EINTR) continue;
        Fail(errno, "Cannot read", what);
      }
      if (length == 0) break;
      filled += static_cast<std::size_t>(length);
    }
    // An empty source ends here with no write, and the result is the MD5 of zero bytes.
    if (filled == 0) break;
    hash.Update(buffer.get(), filled);
    if (const int error = WriteAll(targetFd, std::string_view(buffer.get(), filled))) Fail(error, "Cannot write", what);
    done += static_cast<std::int64_t>(filled);
    // The block is already written when progress stops the copy, so the target keeps it.
    if (progress && !progress(done)) return std::nullopt;
    // A short buffer means read returned 0, so the end is known without another read.
    if (filled < BufferSize) break;
  }
  return hash.Finish();
}

}  // namespace orvel
