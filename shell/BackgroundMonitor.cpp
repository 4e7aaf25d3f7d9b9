#include "shell/BackgroundMonitor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/service/ServiceSnapshot.h"

namespace orvel::shell {
namespace {

std::int64_t WholeSecondsBetween(TDateTime a, TDateTime b) {
  const auto milliseconds = static_cast<std::int64_t>(std::llround(std::fabs(a - b) * MSecsPerDay));
  return milliseconds / 1000;
}

bool FullySucceeded(const TRunOutcome& outcome) {
  switch (outcome.Result) {
    case TRunResult::Failed:
    case TRunResult::Error: return false;
    default: return outcome.Failed == 0;
  }
}

}  // namespace

int FailedRulesOfRun(const TServiceSnapshot& snapshot) {
  int failed = 0;
  for (const int index : snapshot.Queue) {
    if (index < 0 || static_cast<std::size_t>(index) >= snapshot.Rules.size()) continue;
    const TRunOutcome& outcome = snapshot.Rules[static_cast<std::size_t>(index)].LastOutcome;
    // An outcome older than this queue run belongs to an earlier one (the rule was not due).
    if (outcome.Result == TRunResult::NotRun || outcome.Finished < snapshot.LastSync) continue;
    if (!FullySucceeded(outcome)) ++failed;
  }
  // The engine's own count covers rules whose outcome was replaced meanwhile.
  failed = std::max(failed, snapshot.FailedItems);
  return snapshot.TotalItems > 0 ? std::min(failed, snapshot.TotalItems) : failed;
}

TMonitorInput MonitorInput(const TServiceSnapshot& snapshot, bool successNotifications, bool failNotifications,
                           bool confirmNotifications) {
  TMonitorInput input;
  input.SyncInProgress = snapshot.SyncInProgress;
  input.ConfirmResult = snapshot.ConfirmResult;
  input.CurrentQueued = snapshot.CurrentQueued;
  input.RunStarted = snapshot.LastSync;
  input.TotalItems = snapshot.TotalItems;
  input.FailedItems = FailedRulesOfRun(snapshot);
  input.SuccessNotifications = successNotifications;
  input.FailNotifications = failNotifications;
  input.ConfirmNotifications = confirmNotifications;
  return input;
}

bool TBackgroundMonitor::RunEnded(const TMonitorInput& input) const {
  if (input.SyncInProgress) return false;
  if (lastSyncInProgress_) return true;
  // A short run can start and end between two looks; its start time still gives it away.
  return input.RunStarted != lastRunStarted_ && input.RunStarted != 0;
}

TBackgroundActions TBackgroundMonitor::OnBackground(const TMonitorInput& input, TDateTime now) {
  TBackgroundActions actions;
  if (!input.SyncInProgress)
    actions.WorkKind = TWorkKind::Default;
  else if (input.ConfirmResult == TConfirmType::Waiting)
    actions.WorkKind = TWorkKind::Notification;
  else
    actions.WorkKind = TWorkKind::Working;

  if (RunEnded(input)) {
    if (input.FailNotifications && input.FailedItems != 0 && WholeSecondsBetween(lastNotificationTime_, now) > 5) {
      lastNotificationTime_ = now;
      actions.Toasts.push_back({"Syncronisation partially completed",
                                QString("Syncronisation completed with a success rate of %1/%2.")
                                    .arg(input.TotalItems - input.FailedItems)
                                    .arg(input.TotalItems)});
    }
    if (input.SuccessNotifications && input.FailedItems == 0 && WholeSecondsBetween(lastNotificationTime_, now) > 5) {
      lastNotificationTime_ = now;
      actions.Toasts.push_back({"Syncronisation successfull", "Syncronisation completed successfully."});
    }
  }

  if (input.ConfirmNotifications) {
    if (input.ConfirmResult != TConfirmType::Waiting) {
      confirmationID_ = -1;
    } else if (confirmationID_ != input.CurrentQueued) {
      // A different queue position waiting is a new request, even when the answer to the last
      // one and the new request fell between two looks.
      confirmationID_ = input.CurrentQueued;
      actions.Toasts.push_back(
          {"Your confirmation is required", "Please confirm syncing this rule by opening the Sync Center."});
    }
  }

  lastSyncInProgress_ = input.SyncInProgress;
  lastRunStarted_ = input.RunStarted;
  return actions;
}

}  // namespace orvel::shell
