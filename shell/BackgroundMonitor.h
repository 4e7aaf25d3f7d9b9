#pragma once

#include <QString>
#include <vector>

#include "engine/model/Types.h"
#include "util/DateTime.h"

namespace orvel {
struct TServiceSnapshot;
}

namespace orvel::shell {

// The tray icon's state.
enum class TWorkKind { None = 0, Default = 1, Notification = 2, Working = 3 };

// One look at the engine, as the tray needs it.
struct TMonitorInput {
  bool SyncInProgress = false;
  TConfirmType ConfirmResult = TConfirmType::Confirmed;
  int CurrentQueued = -1;
  TDateTime RunStarted = 0;  // when the current or last queue run started (0: none yet)
  int TotalItems = 0;        // rules of the current or last queue run
  int FailedItems = 0;       // of them, rules that did not fully succeed
  bool SuccessNotifications = false;
  bool FailNotifications = true;
  bool ConfirmNotifications = true;
};

// The input from a snapshot and the notification settings. A rule counts as failed when its
// run of this queue failed, ended in an error, or left files it could not copy or delete.
TMonitorInput MonitorInput(const TServiceSnapshot& snapshot, bool successNotifications, bool failNotifications,
                           bool confirmNotifications);
// The rules of the snapshot's current or last queue run that did not fully succeed.
int FailedRulesOfRun(const TServiceSnapshot& snapshot);

struct TToast {
  QString Title;
  QString Text;
  bool operator==(const TToast&) const = default;
};

struct TBackgroundActions {
  TWorkKind WorkKind = TWorkKind::Default;
  std::vector<TToast> Toasts;
};

// What the tray shows for each look at the engine: the icon state, a result toast when a queue
// run has ended (at most one per 5 whole seconds), and one toast per confirmation request. Knows
// nothing of windows or the tray, so its transitions can be checked alone.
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
};

}  // namespace orvel::shell
