#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

struct evp_md_ctx_st;

namespace orvel {

// MD5 of bytes as they pass by, so a file that is copied or downloaded is hashed from the bytes
// being moved instead of being read a second time.
class THashingCopy {
public:
  // Called with the bytes done so far after each block; false stops the copy.
  using TProgress = std::function<bool(std::int64_t bytesDone)>;

  THashingCopy();
  ~THashingCopy();
  THashingCopy(const THashingCopy&) = delete;
  THashingCopy& operator=(const THashingCopy&) = delete;

  void Update(const void* data, std::size_t size);
  // Lower-case hexadecimal MD5 of everything given since construction or the last Finish; the
  // object then starts over.
  std::string Finish();

  // Copies `sourceFd` from its current position to its end into `targetFd` and returns the MD5 of
  // the bytes copied, or nullopt when `progress` asked to stop. Read and write errors throw
  // std::system_error naming `what`. The descriptors stay open; nothing is flushed.
  static std::optional<std::string> Copy(int sourceFd, int targetFd, const TProgress& progress = {},
                                         const std::string& what = {});

  static std::string HexText(const unsigned char* data, std::size_t size);

private:
  void Start();

  std::unique_ptr<evp_md_ctx_st, void (*)(evp_md_ctx_st*)> context_;
};

}  // namespace orvel
