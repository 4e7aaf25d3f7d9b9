/*
 * Hashes the server, port, account, location and file name together, then writes the prefix
 * followed by the digest in hex.
 */
#include "engine/ftp/FtpCacheName.h"

#include <openssl/sha.h>

namespace orvel {

std::string FtpCacheFileName(const TSyncFolder& folder, std::string_view prefix, const std::string& fileName) {
  // The newlines keep neighbouring fields apart: port 21 with user "x" cannot hash like port 2
  // with user "1x".
  const std::string where = folder.ExtractHost() + '\n' + std::to_string(folder.ExtractPort()) + '\n' +
                            folder.ExtractUsername() + '\n' + folder.GetLocation() + fileName;
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(where.data()), where.size(), digest);
  static constexpr char Hex[] = "0123456789abcdef";
  std::string name(prefix);
  for (const unsigned char byte : digest) {
    // High nibble first, so the 32 digest bytes give 64 hex characters.
    name += Hex[byte >> 4];
    name += Hex[byte & 0x0F];
  }
  return name;
}

}  // namespace orvel
