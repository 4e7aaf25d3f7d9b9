#pragma once

// What one level of a run decides from its scan before it changes anything there: which listed
// entries are deleted and which names stay, and for each file name its newest copy and the
// locations whose copy differs from it. The run applies the plan step by step, checking each
// entry once more against what the scan saw; a preview only names the steps.

#include <cstddef>
#include <string>
#include <vector>

#include "engine/model/Types.h"

namespace orvel {

struct TPlannedDeletion {
  std::size_t Location = 0;
  std::string Name;  // below the level
};

// The deletions of one kind (files or folders) at a level.
struct TDeletionPlan {
  TNameList Staying;                        // the names kept, in the order they are synced
  std::vector<TPlannedDeletion> Deletions;  // location by location, in listing order
  std::size_t Listed = 0;                   // entries listed at all locations together
};

struct TPlannedCopy {
  std::size_t Target = 0;
  // The target's copy as the plan read it (FileDoesExist false: none); with CaseCheck and not
  // FoundRead, read only by the copy step.
  TFileResult Found;
  // The name differs from another only in case and is not at the target yet. Whether it may go
  // there depends on the copies made before it, so the copy step decides, and compares then.
  bool CaseCheck = false;
  bool FoundRead = false;  // with CaseCheck: Found was read by the scan already
  bool Unreadable = false;  // the copy could not be read to be compared: left as it is, with a warning
};

// The copies of one file name.
struct TNamePlan {
  std::string Name;
  bool Exists = false;      // some location has it
  bool Unreadable = false;  // its newest copy could not be hashed: skipped, with a warning
  std::size_t Source = 0;
  TFileResult Best;  // the newest copy, hashed unless the copy hashes it
  std::vector<TPlannedCopy> Copies;
};

}  // namespace orvel
