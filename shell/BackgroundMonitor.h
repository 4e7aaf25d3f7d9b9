#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/model/Types.h"
#include "util/DateTime.h"

namespace orvel {
struct TServiceSnapshot;
}

namespace orvel::shell {

// The tray icon's state.
enum class TWorkKind { None = 0, Default = 1, Notification = 2, Working = 3, Paused = 4 };

// A rule the deletion guard holds until the user decides what happens to the files.
struct THeldRule {
  std::string Identifier;
  QString Name;
  QString Location;  // where the files would be deleted, as the run reported it
  std::int64_t Count = 0;
  bool operator==(const THeldRule&) const = default;
};

struct TToast {
  QString Title;
  QString Text;
  bool operator==(const TToast&) const = default;
};

// One look at the engine, as the tray needs it.
struct TMonitorInput {
  bool SyncInProgress = false;
  TConfirmType ConfirmResult = TConfirmType::Confirmed;
  int CurrentQueued = -1;
  TDateTime RunStarted = 0;  // when the current or last queue run started (0: none yet)
  int TotalItems = 0;        // rules of the current or last queue run
  int FailedItems = 0;       // of them, rules that did not fully succeed (held ones not counted)
  int HeldItems = 0;         // of them, rules the deletion guard held (not in TotalItems either)
  bool Paused = false;
  bool HeldAtCheckPoint = false;  // paused with a run holding at a check point
  int CurrentFile = 0, TotalFiles = 0;
  std::vector<THeldRule> Held;  // every rule waiting for the user's decision, in list order
  bool SuccessNotifications = false;
  bool FailNotifications = true;
  bool ConfirmNotifications = true;
};

// The input from a snapshot and the notification settings. A rule counts as failed when its
// run of this queue failed, ended in an error, or left files it could not copy or delete; a rule
// the deletion guard held is not a failure but a question, asked by a toast of its own.
TMonitorInput MonitorInput(const TServiceSnapshot& snapshot, bool successNotifications, bool failNotifications,
                           bool confirmNotifications);
// The rules of the snapshot's current or last queue run that did not fully succeed.
int FailedRulesOfRun(const TServiceSnapshot& snapshot);
// The rules of that run that the deletion guard held.
int HeldRulesOfRun(const TServiceSnapshot& snapshot);
std::vector<THeldRule> HeldRules(const TServiceSnapshot& snapshot);

// "Paused", or "Paused at file N of M" while a run holds at a check point.
QString PausedText(const TMonitorInput& input);
// The tooltip of the icon for the input's state.
QString TrayToolTip(TWorkKind kind, const TMonitorInput& input);
// The toast that asks the user to decide about a held rule.
TToast HoldToast(const THeldRule& rule);

struct TBackgroundActions {
  TWorkKind WorkKind = TWorkKind::Default;
  std::vector<TToast> Toasts;
};

// What the tray shows for each look at the engine: the icon state, a result toast when a queue
// run has ended (at most one per 5 whole seconds), one toast per confirmation request and one
// each time a rule becomes held. Knows nothing of windows or the tray, so its transitions can be
// checked alone.
class TBackgroundMonitor {
public:
  TBackgroundActions OnBackground(const TMonitorInput& input, TDateTime now);

  int ConfirmationID() const { return confirmationID_; }
  bool LastSyncInProgress() const { return lastSyncInProgress_; }
  TDateTime LastNotificationTime() const { return lastNotificationTime_; }

private:
  bool RunEnded(const TMonitorInput& input) const;

  int confirmationID_ = -1;
  bool lastSyncInProgress_ = false;
  TDateTime lastRunStarted_ = 0;
  TDateTime lastNotificationTime_ = 0;
  std::vector<std::string> announcedHolds_;  // identifiers of the held rules already toasted
};

}  // namespace orvel::shell
