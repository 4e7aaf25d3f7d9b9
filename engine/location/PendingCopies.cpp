/*
 * Keeps the run's queue of copies written to temporary files, with their byte total. Each
 * operation on a copy goes through its confined folder by entry name when it holds one, or by full
 * path otherwise. Take hands the queue over and empties it; RemoveAll deletes every temporary file
 * and then empties it.
 */
#include "engine/location/PendingCopies.h"

#include "platform/Trash.h"

#include <fcntl.h>
#include <unistd.h>

#include "engine/location/HashCache.h"
#include "engine/location/LocationBackend.h"

#include <utility>

namespace orvel {

// bytes_ is the sum of Bytes over the queued copies; Take and RemoveAll set it back to zero.
void TPendingCopies::Add(TPendingCopy copy) {
  bytes_ += copy.Bytes;
  copies_.push_back(std::move(copy));
}

// Only the most recently added copy is checked, so an earlier queued copy to the same target gives
// null.
TPendingCopy* TPendingCopies::LastFor(const std::string& target) {
  return !copies_.empty() && copies_.back().Target == target ? &copies_.back() : nullptr;
}

std::vector<TPendingCopy> TPendingCopies::Take() {
  bytes_ = 0;
  // std::exchange returns the former queue and leaves it empty, so each copy is handed out once.
  return std::exchange(copies_, {});
}

void TPendingCopies::RemoveAll() {
  for (const TPendingCopy& copy : copies_) RemoveTemp(copy);
  copies_.clear();
  bytes_ = 0;
}

platform::FileFacts TPendingCopies::WrittenFacts(const TPendingCopy& copy) {
  return copy.Folder ? copy.Folder->Facts(copy.TempName) : platform::GetFileFacts(copy.Temp);
}

platform::FileFacts TPendingCopies::TargetFacts(const TPendingCopy& copy) {
  return copy.Folder ? copy.Folder->Facts(copy.TargetName) : platform::GetFileFacts(copy.Target);
}

TFileResult TPendingCopies::InspectTarget(const TPendingCopy& copy) {
  TFileResult result;
  result.FilePath = copy.Target;
  const std::int64_t readAt = THashCache::NowNs();
  FillLocalFacts(result, TargetFacts(copy), readAt);
  return result;
}

void TPendingCopies::Flush(const TPendingCopy& copy) {
  if (copy.Folder)
    copy.Folder->Flush();
  else
    platform::FlushFileSystem(copy.Temp);
}

void TPendingCopies::RenameIntoPlace(const TPendingCopy& copy) {
  if (copy.Folder)
    copy.Folder->Rename(copy.TempName, copy.TargetName);
  else
    platform::RenameOver(copy.Temp, copy.Target);
}

void TPendingCopies::MoveTargetToTrash(const TPendingCopy& copy) {
  if (copy.Folder)
    platform::MoveToTrashAt(*copy.Folder, copy.TargetName, false);
  else
    platform::MoveFileToTrash(copy.Target);
}

void TPendingCopies::RemoveTemp(const TPendingCopy& copy) {
  // unlinkat with flag 0 removes a file entry relative to the folder's handle; neither call's
  // result is checked.
  if (copy.Folder)
    ::unlinkat(copy.Folder->Handle(), copy.TempName.c_str(), 0);
  else
    ::unlink(copy.Temp.c_str());
}

}  // namespace orvel
