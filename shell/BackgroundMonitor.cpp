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

// Rules of this queue run, with outcomes of this run only (an older one belongs to a run the
// rule was not due in).
template <typename Visit>
void ForRulesOfRun(const TServiceSnapshot& snapshot, Visit visit) {
  for (const int index : snapshot.Queue) {
    if (index < 0 || static_cast<std::size_t>(index) >= snapshot.Rules.size()) continue;
    const TRuleSummary& rule = snapshot.Rules[static_cast<std::size_t>(index)];
    if (rule.LastOutcome.Result == TRunResult::NotRun || rule.LastOutcome.Finished < snapshot.LastSync) continue;
    visit(rule);
  }
}

}  // namespace

int HeldRulesOfRun(const TServiceSnapshot& snapshot) {
  int held = 0;
  ForRulesOfRun(snapshot, [&](const TRuleSummary& rule) {
    if (rule.MassDeletionHeld) ++held;
  });
  return held;
}

std::vector<THeldRule> HeldRules(const TServiceSnapshot& snapshot) {
  std::vector<THeldRule> held;
  for (const TRuleSummary& rule : snapshot.Rules)
    if (rule.MassDeletionHeld)
      held.push_back({rule.Identifier, QString::fromStdString(rule.Name),
                      QString::fromStdString(rule.MassDeletionLocation), rule.MassDeletionCount});
  return held;
}

QString PausedText(const TMonitorInput& input) {
  if (!input.HeldAtCheckPoint) return "Paused";
  return QString("Paused at file %1 of %2").arg(input.CurrentFile).arg(input.TotalFiles);
}

QString TrayToolTip(TWorkKind kind, const TMonitorInput& input) {
  switch (kind) {
    case TWorkKind::Notification: return "Velmor Sync - New notification";
    case TWorkKind::Working: return "Velmor Sync - Working";
    case TWorkKind::Paused: return "Velmor Sync - " + PausedText(input);
    default: return "Velmor Sync";
  }
}

TToast HoldToast(const THeldRule& rule) {
  // The guard names one location by its path, several as "all locations of ...".
  const QString where = rule.Location.isEmpty()            ? QString("one of its locations")
                        : rule.Location.startsWith("all ") ? rule.Location
                                                           : "\"" + rule.Location + "\"";
  // One pass of arg(): a name holding "%1" stays as it is.
  return {"A sync waits for your decision",
          QString("\"%1\" would delete %2 files at %3. Nothing was deleted. Open the Sync Center to choose what "
                  "happens to them.")
              .arg(rule.Name, QString::number(rule.Count), where)};
}

int FailedRulesOfRun(const TServiceSnapshot& snapshot) {
  int failed = 0;
  ForRulesOfRun(snapshot, [&](const TRuleSummary& rule) {
    if (!FullySucceeded(rule.LastOutcome)) ++failed;
  });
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
  input.HeldItems = HeldRulesOfRun(snapshot);
  input.TotalItems = std::max(0, snapshot.TotalItems - input.HeldItems);
  input.FailedItems = std::max(0, FailedRulesOfRun(snapshot) - input.HeldItems);
  input.Paused = snapshot.Paused;
  input.HeldAtCheckPoint = snapshot.HeldAtCheckPoint;
  input.CurrentFile = snapshot.Status.CurrentFile;
  input.TotalFiles = snapshot.Status.TotalFiles;
  input.Held = HeldRules(snapshot);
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
  // A pause outranks everything: nothing else moves until the user resumes.
  if (input.Paused)
    actions.WorkKind = TWorkKind::Paused;
  else if (!input.SyncInProgress)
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
    if (input.SuccessNotifications && input.FailedItems == 0 && input.HeldItems == 0 &&
        WholeSecondsBetween(lastNotificationTime_, now) > 5) {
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

  // One question per hold: a rule that stays held says nothing more until it was decided.
  std::vector<std::string> holds;
  for (const THeldRule& rule : input.Held) {
    holds.push_back(rule.Identifier);
    const bool announced =
        std::find(announcedHolds_.begin(), announcedHolds_.end(), rule.Identifier) != announcedHolds_.end();
    if (!announced && input.ConfirmNotifications) actions.Toasts.push_back(HoldToast(rule));
  }
  announcedHolds_ = std::move(holds);

  lastSyncInProgress_ = input.SyncInProgress;
  lastRunStarted_ = input.RunStarted;
  return actions;
}

}  // namespace orvel::shell
