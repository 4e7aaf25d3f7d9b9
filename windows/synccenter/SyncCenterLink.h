#pragma once

#include <QObject>
#include <optional>
#include <string>
#include <vector>

#include "engine/model/SyncItem.h"
#include "engine/model/Types.h"
#include "engine/service/ServiceSnapshot.h"
#include "engine/service/SyncService.h"

namespace orvel::windows {

// What the Sync Center needs of the engine: the last snapshot and its changes as signals, and the
// actions it may take. The program's monitor and controller stand behind it
// (TSyncCenterLinkOver); tools without them use TServiceLink. UI thread only.
class TSyncCenterLink : public QObject {
  Q_OBJECT
public:
  using TRuleChange = TSyncService::TRuleChange;

  using QObject::QObject;

  // Settings, data folder and time are read and written on the service directly.
  virtual TSyncService& Service() const = 0;
  // The picture the last signals described.
  virtual const TServiceSnapshot& Snapshot() const = 0;
  // The whole log, newest first (for a window that opens; LogAppended follows).
  virtual std::vector<TLog> Log() const = 0;

  // Every rule now, whatever its schedule.
  virtual void SyncNow() = 0;
  virtual bool RunRules(const std::vector<int>& ruleIndexes) = 0;
  virtual bool Confirm() = 0;
  virtual bool Discard() = 0;
  virtual bool StopSync() = 0;
  virtual void Pause() = 0;
  virtual void Resume() = 0;
  virtual bool Paused() const = 0;
  virtual std::optional<TSyncItem> RuleCopy(const std::string& identifier) const = 0;
  virtual TRuleChange AddRule(TSyncItem rule) = 0;
  virtual TRuleChange ReplaceRule(TSyncItem edited) = 0;
  virtual TRuleChange DeleteRule(const std::string& identifier) = 0;
  // The user's yes to the deletions that held the rule: its next run may make them, and it runs
  // now. Refused with SyncRunning while a sync runs.
  virtual TRuleChange ConfirmMassDeletion(const std::string& identifier) = 0;
  // The user's choice to get the files that held the rule back from its other locations: the hold
  // is cleared and the rule runs now. Refused with SyncRunning while a sync runs.
  virtual TRuleChange RestoreMissing(const std::string& identifier) = 0;
  virtual void ClearLogs() = 0;

signals:
  void StatusChanged(const orvel::TServiceSnapshot& snapshot);
  // Only the entries added since the last signal, newest first.
  void LogAppended(const std::vector<orvel::TLog>& entries);
  void RulesChanged(const std::vector<orvel::TRuleSummary>& rules);
  void ConfirmationRequested(int queuePosition, int ruleIndex);
};

}  // namespace orvel::windows
