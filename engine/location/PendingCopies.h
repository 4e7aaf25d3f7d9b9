#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/model/Types.h"
#include "platform/ConfinedFolder.h"

namespace orvel {

// A copy whose bytes sit in a temporary file beside its target, not yet flushed nor renamed.
struct TPendingCopy {
  std::string Temp;
  std::string Target;
  // The target's folder, held since the copy was written, and both names in it: the copy is
  // checked and renamed into place relative to it, never through its path (Temp, Target), which
  // may by then lead elsewhere. A copy without a folder is handled by its paths.
  std::shared_ptr<const platform::TConfinedFolder> Folder;
  std::string TempName;
  std::string TargetName;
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
  // The target is an edit of its own that loses to the source: it goes to the trash just before
  // the copy replaces it, so a copy that fails or is dropped leaves it in place.
  bool TrashTargetFirst = false;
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

  // What the run does with a copy it took, each relative to the copy's held folder:
  // the facts of the written temporary file and of the target as it is now,
  static platform::FileFacts WrittenFacts(const TPendingCopy& copy);
  static platform::FileFacts TargetFacts(const TPendingCopy& copy);
  // the target's facts as TLocationAccess::GetFileInformation gives them (FilePath is Target),
  static TFileResult InspectTarget(const TPendingCopy& copy);
  // a flush of the file system that holds the copy (best effort),
  static void Flush(const TPendingCopy& copy);
  // the rename over the target (throws std::system_error naming the target),
  static void RenameIntoPlace(const TPendingCopy& copy);
  // and the removal of the temporary file when the copy is dropped (best effort).
  static void RemoveTemp(const TPendingCopy& copy);
  // and the move of the target to the trash (throws when it cannot be moved there).
  static void MoveTargetToTrash(const TPendingCopy& copy);

private:
  std::vector<TPendingCopy> copies_;
  std::int64_t bytes_ = 0;
};

}  // namespace orvel
