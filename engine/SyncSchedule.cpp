#include <cmath>

#include "engine/SyncService.h"

namespace orvel {
namespace {

constexpr std::int64_t Minute = 60'000;
constexpr std::int64_t Hour = 3'600'000;
constexpr std::int64_t Day = 86'400'000;
constexpr std::int64_t Week = 604'800'000;
constexpr std::int64_t Month = 2'629'800'000;  // 30.4375 days

std::int64_t UnitLength(TRepeatEvery unit) {
  switch (unit) {
    case TRepeatEvery::Minutes: return Minute;
    case TRepeatEvery::Hours: return Hour;
    case TRepeatEvery::Days: return Day;
    case TRepeatEvery::Weeks: return Week;
    case TRepeatEvery::Months: return Month;
  }
  return Minute;
}

}  // namespace

bool TSyncItem::IsDue(const TSyncService& service) const {
  // The distance counts whichever way the clock went, so a clock set back still lets rules run.
  const std::int64_t elapsed = std::llround(std::fabs(service.GetTime() - LastSyncDateTime) * MSecsPerDay);
  switch (SyncSchedule) {
    case TSyncTime::Manual: return false;
    case TSyncTime::Daily: return elapsed / Day >= 1;
    case TSyncTime::Weekly: return elapsed / Week >= 1;
    case TSyncTime::Monthly: return elapsed / Month >= 1;
    case TSyncTime::RepeatEvery: return elapsed / UnitLength(RepeatType) >= RepeatEvery;
  }
  return false;
}

void TSyncItem::SyncTimerIntervals(TSyncService& service) {
  if (!IsDue(service)) {
    service.AddLog("Rule \"" + Name + "\" does not need to be synced.",
                   "This rule is either set to manual sync, or the time trigger is still not up.",
                   TLogMode::Information);
    return;
  }
  if (SyncSchedule != TSyncTime::Manual && RequireConfirmation) {
    if (service.WaitForConfirmation() == TConfirmType::Confirmed) {
      Syncronise(service);
    } else if (!service.SyncStopRequested()) {
      // Declined: not asked again until the next due time. A wait ended by a stop or by quitting
      // was never answered, so the rule stays due.
      UpdateLastDate(service);
      SaveLastSync(service);
    }
    return;
  }
  Syncronise(service);
}

}  // namespace orvel
