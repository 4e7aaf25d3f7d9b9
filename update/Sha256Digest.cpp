/*
 * Wraps an OpenSSL digest context fixed to SHA-256. The constructor creates and initialises it,
 * Add feeds bytes, and Hex finalises it once and renders the result. Every OpenSSL failure becomes
 * TUpdateError.
 */
#include "update/Sha256Digest.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>

#include "update/UpdateError.h"

namespace orvel {

TSha256Digest::TSha256Digest() : context_(EVP_MD_CTX_new()) {
  if (!context_ || EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) != 1) {
    // The destructor does not run when the constructor throws, so the context is freed here.
    EVP_MD_CTX_free(context_);
    throw TUpdateError("Cannot compute SHA-256 digests.");
  }
}

TSha256Digest::~TSha256Digest() { EVP_MD_CTX_free(context_); }

void TSha256Digest::Add(const char* data, std::size_t size) {
  if (EVP_DigestUpdate(context_, data, size) != 1) throw TUpdateError("Cannot compute SHA-256 digests.");
}

std::string TSha256Digest::Hex() {
  static constexpr char Digits[] = "0123456789abcdef";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  if (EVP_DigestFinal_ex(context_, digest, &length) != 1) throw TUpdateError("Cannot compute SHA-256 digests.");
  std::string text;
  for (unsigned i = 0; i < length; ++i) {
    // Each byte gives two digits, high nibble first: 0xa7 becomes "a7", so the 32 bytes of SHA-256
    // give 64 characters.
    text += Digits[digest[i] >> 4];
    text += Digits[digest[i] & 15];
  }
  return text;
}

bool TSha256Digest::IsDigest(std::string_view text) {
  // Upper-case digits pass as well, unlike Hex's output. The cast to unsigned char keeps isxdigit
  // defined for bytes above 127.
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

}  // namespace orvel
