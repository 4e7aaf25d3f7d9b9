// The scheduled entry point of a rule on the sync thread.
#include "engine/service/SyncService.h"

namespace orvel {
TRunResult TSyncItem::SyncTimerIntervals(TSyncService& service) {
  if (!IsDue(service.GetTime())) {
    service.AddLog("Rule \"" + Name + "\" does not need to be synced.",
                   "This rule is either set to manual sync, or the time trigger is still not up.",
                   TLogMode::Information);
    return TRunResult::NotRun;
  }
  if (SyncSchedule != TSyncTime::Manual && RequireConfirmation) {
    if (service.WaitForConfirmation() == TConfirmType::Confirmed) return Syncronise(service);
    if (!service.SyncStopRequested()) {
      // Declined: not asked again until the next due time. A wait ended by a stop or by quitting
      // was never answered, so the rule stays due.
      UpdateLastDate(service.GetTime());
      SaveLastSync(service);
    }
    return TRunResult::NotRun;
  }
  return Syncronise(service);
}

}  // namespace orvel
