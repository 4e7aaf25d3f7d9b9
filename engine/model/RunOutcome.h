#pragma once

#include <cstdint>

#include "util/DateTime.h"

namespace orvel {

// How one run of a rule ended.
enum class TRunResult : int {
  NotRun = 0,  // not due, or the confirmation was declined: nothing was tried
  Completed,   // every location was brought up to date and the index written
  Failed,      // the rule could not be synced (too few locations, listing error, ...); counts an attempt
  Stopped,     // the user or the shutdown stopped it; the index was left as it was
  Error,       // ended by an unexpected error (logged as a critical error)
};

// The record a run leaves: how it ended and what it did. A completed run can still hold failed
// files (a copy that could not be made is logged and skipped).
struct TRunOutcome {
  TRunResult Result = TRunResult::NotRun;
  std::int32_t Copied = 0;   // files copied to a location
  std::int32_t Deleted = 0;  // files and folders deleted (or moved to the trash)
  std::int32_t Failed = 0;   // files whose copy, hash or deletion failed
  TDateTime Finished = 0;    // when the run ended; 0 while it never ran
};

}  // namespace orvel
