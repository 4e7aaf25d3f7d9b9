#pragma once

#include "engine/model/RunOutcome.h"
#include "engine/model/SyncItem.h"

namespace orvel {

class TRunHost;

// The scheduled entry point of a rule on the sync thread.
class TRuleSchedule {
public:
  explicit TRuleSchedule(TRunHost& host) : host_(host) {}

  // Runs the rule when due, after the user's confirmation if asked for. NotRun when not due or
  // when the confirmation was declined.
  TRunResult SyncTimerIntervals(TSyncItem& rule);

private:
  TRunHost& host_;
};

}  // namespace orvel
