#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/model/Types.h"

namespace orvel {

// A copy whose bytes sit in a temporary file beside its target, not yet flushed nor renamed.
struct TPendingCopy {
  std::string Temp;
  std::string Target;
  std::int64_t Bytes = 0;
  // MD5 of the bytes written (hashed while copying), else empty; and whether the copy's own facts
  // may vouch for it once renamed (local folders, whose times this machine's clock sets).
  std::string MD5;
  bool RememberHash = false;
  // Filled by the run: the target's location, the target as it was compared (a rename over a
  // target that changed since would destroy that change) and the source's facts (a target equal
  // to them is already this copy).
  std::string Source;
  std::size_t Location = 0;
  std::optional<TFileResult> Expected;
  std::int64_t SourceSize = 0;
  std::optional<std::int64_t> SourceModifiedMs;
};

// Copies to local and network folders wait here, so that their data can be flushed in one go
// (one syncfs per file system instead of one fsync per file) before any of them becomes visible
// under its real name. Whoever holds pending copies either applies them or calls RemoveAll.
class TPendingCopies {
public:
  // The size of a batch worth a flush of its own; smaller ones are carried on.
  static constexpr std::int64_t BatchBytes = std::int64_t(256) << 20;
  static constexpr std::size_t BatchFiles = 4096;

  TPendingCopies() = default;
  TPendingCopies(const TPendingCopies&) = delete;
  TPendingCopies& operator=(const TPendingCopies&) = delete;
  ~TPendingCopies() { RemoveAll(); }

  void Add(TPendingCopy copy);
  // The copy added last, when it is the one of `target`; null otherwise.
  TPendingCopy* LastFor(const std::string& target);

  bool Empty() const { return copies_.empty(); }
  bool Full() const { return bytes_ >= BatchBytes || copies_.size() >= BatchFiles; }

  // Hands the copies over to the caller and starts an empty batch.
  std::vector<TPendingCopy> Take();
  // Removes the temporary files of the copies still waiting.
  void RemoveAll();

private:
  std::vector<TPendingCopy> copies_;
  std::int64_t bytes_ = 0;
};

}  // namespace orvel
