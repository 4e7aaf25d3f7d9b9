#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace orvel {

// A SHA-256 digest of bytes fed piece by piece, through OpenSSL. Failures throw TUpdateError.
class TSha256Digest {
public:
  TSha256Digest();
  ~TSha256Digest();
  TSha256Digest(const TSha256Digest&) = delete;
  TSha256Digest& operator=(const TSha256Digest&) = delete;

  void Add(const char* data, std::size_t size);
  // The digest of everything added, as 64 lower-case hexadecimal digits; ends the digest.
  std::string Hex();

  // Whether `text` is a digest as the update service writes it: 64 hexadecimal digits.
  static bool IsDigest(std::string_view text);

private:
  evp_md_ctx_st* context_;
};

}  // namespace orvel
