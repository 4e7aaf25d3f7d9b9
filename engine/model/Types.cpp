/*
 * Decides which copy of a file is newer and whether two copies hold the same content, from the
 * facts a listing or read gathered.
 */
#include "engine/model/Types.h"

namespace orvel {
namespace {

// Three-way comparison built on `<` alone: -1, 0 or 1.
template <typename T> int Compare(T a, T b) { return a < b ? -1 : b < a ? 1 : 0; }

}  // namespace

void TCurrentStatus::Clear() {
  TotalFiles = CurrentFile = TotalFolders = CurrentFolder = 0;
  StatusName = FileName = FolderName = WorkFileName = "None";
}

bool TFileResult::IsNewerThan(const TFileResult& compareTo) const {
  if (!compareTo.FileDoesExist) return true;
  if (!FileDoesExist) return false;
  // Only this file's `CanCompareBy` is checked. Milliseconds decide when both sides have them,
  // else the local dates; a tie falls through to the creation date, and with neither flag the
  // answer is false.
  if (CanCompareBy.Contains(TFileCompares::DateModified)) {
    const int order = ModifiedMs && compareTo.ModifiedMs ? Compare(*ModifiedMs, *compareTo.ModifiedMs)
                                                         : Compare(DateModify, compareTo.DateModify);
    if (order != 0) return order > 0;
  }
  if (CanCompareBy.Contains(TFileCompares::DateCreated))
    return CreatedMs && compareTo.CreatedMs ? *CreatedMs > *compareTo.CreatedMs : DateCreate > compareTo.DateCreate;
  return false;
}

bool TFileResult::IsEqualTo(const TFileResult& compareTo, std::int64_t maxHashSize) const {
  if (!FileDoesExist || !compareTo.FileDoesExist) return false;
  // Example: both sizes 10 with `maxHashSize` 5 skip the hashes, so the two count as equal on size
  // alone.
  if (Size <= maxHashSize && compareTo.Size <= maxHashSize && !MD5Hash.empty() && !compareTo.MD5Hash.empty() &&
      CanCompareBy.Contains(TFileCompares::Hash) && compareTo.CanCompareBy.Contains(TFileCompares::Hash))
    return MD5Hash == compareTo.MD5Hash;
  return Size == compareTo.Size;
}

}  // namespace orvel
