#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/model/SyncItem.h"
#include "engine/service/SyncService.h"

namespace orvel {
class TSyncTimer;
}

namespace orvel::shell {

class TEngineMonitor;

// The one way the windows and the tray act on the engine. Every call returns at once; what it
// changes reaches the windows through TEngineMonitor's signals. Calls from the user-interface
// thread only.
class TEngineController {
public:
  TEngineController(TSyncService& service, TSyncTimer& timer, TEngineMonitor* monitor = nullptr);

  // Every rule now, whatever its schedule (the tray's "Syncronise", the Sync Center's "Sync now");
  // during a run it follows that run.
  void SyncNow();
  // Runs the rules at these positions, in this order, regardless of their schedules and without
  // asking for confirmation. False (nothing queued) while a sync runs or for an empty list.
  bool RunRules(const std::vector<int>& ruleIndexes);
  // Answers the waiting confirmation request; false when none waits.
  bool Confirm();
  bool Discard();
  // The running sync stops at its next check point; false when none runs.
  bool StopSync();
  // No run starts and a running one holds at its next check point until resumed.
  void Pause();
  void Resume();
  bool Paused() const;

  // Whole rule operations; refused with SyncRunning while a sync runs (nothing changes).
  using TRuleChange = TSyncService::TRuleChange;
  std::optional<TSyncItem> RuleCopy(const std::string& identifier) const;
  TRuleChange AddRule(TSyncItem rule);
  TRuleChange ReplaceRule(TSyncItem edited);
  TRuleChange DeleteRule(const std::string& identifier);
  TRuleChange MoveRule(int from, int to);
  // The user confirmed the deletions that held the rule: its next run may make them (that run
  // only), and it is queued now. Refused with SyncRunning while a sync runs.
  TRuleChange ConfirmMassDeletion(const std::string& identifier);
  // The user chose to get the missing files of a held rule back: the hold is cleared so that the
  // next run copies them back from the other locations, and the rule is queued now. Refused with
  // SyncRunning while a sync runs.
  TRuleChange RestoreMissing(const std::string& identifier);

  void ClearLogs();
  // The settings properties (notifications, hash sizes, delete mode, period) are read and
  // written on the service directly; they take its lock.
  TSyncService& Settings() { return service_; }

private:
  bool Answer(TConfirmType answer);
  void Changed();

  TSyncService& service_;
  TSyncTimer& timer_;
  TEngineMonitor* monitor_;
};

}  // namespace orvel::shell
