#include "engine/run/RuleSchedule.h"

#include "engine/run/RuleRun.h"
#include "engine/run/RunHost.h"
#include "engine/store/RuleStore.h"

namespace orvel {

TRunResult TRuleSchedule::SyncTimerIntervals(TSyncItem& rule) {
  if (!rule.IsDue(host_.GetTime())) {
    host_.AddLog("Rule \"" + rule.Name + "\" does not need to be synced.",
                 "This rule is either set to manual sync, or the time trigger is still not up.",
                 TLogMode::Information);
    return TRunResult::NotRun;
  }
  if (rule.SyncSchedule != TSyncTime::Manual && rule.RequireConfirmation) {
    if (host_.WaitForConfirmation() == TConfirmType::Confirmed) return TRuleRun(host_).Syncronise(rule);
    if (!host_.SyncStopRequested()) {
      // Declined: not asked again until the next due time. A wait ended by a stop or by quitting
      // was never answered, so the rule stays due.
      rule.UpdateLastDate(host_.GetTime());
      TRuleStore(host_).SaveLastSync(rule);
    }
    return TRunResult::NotRun;
  }
  return TRuleRun(host_).Syncronise(rule);
}

}  // namespace orvel
