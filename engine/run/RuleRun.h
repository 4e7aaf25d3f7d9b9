#pragma once

#include "engine/model/RunOutcome.h"
#include "engine/model/SyncItem.h"

namespace orvel {

class TRunHost;

// One run of a rule.
class TRuleRun {
public:
  explicit TRuleRun(TRunHost& host) : host_(host) {}

  // Brings all locations to the same content, level by level; progress goes to the host's
  // status, results to its log. Errors of the storage that the run does not handle itself
  // propagate to the caller.
  // Returns how the run ended; its counts go to the host (CountCopied, ...).
  TRunResult Syncronise(TSyncItem& rule);

private:
  TRunHost& host_;
};

}  // namespace orvel
