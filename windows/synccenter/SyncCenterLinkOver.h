#pragma once

#include "windows/synccenter/SyncCenterLink.h"

namespace orvel::windows {

// The link over the program's engine monitor and controller. A template, so this layer needs
// none of the program's headers: the program instantiates it with its own classes, e.g.
//   new TSyncCenterLinkOver<shell::TEngineMonitor, shell::TEngineController>(monitor, controller)
// The monitor must offer Service(), Snapshot(), Log() and the signals StatusChanged, LogAppended,
// RulesChanged and ConfirmationRequested; the controller the actions of the same names.
template <typename Monitor, typename Controller>
class TSyncCenterLinkOver : public TSyncCenterLink {
public:
  TSyncCenterLinkOver(Monitor& monitor, Controller& controller, QObject* parent = nullptr)
      : TSyncCenterLink(parent), monitor_(monitor), controller_(controller) {
    connect(&monitor, &Monitor::StatusChanged, this, &TSyncCenterLink::StatusChanged);
    connect(&monitor, &Monitor::LogAppended, this, &TSyncCenterLink::LogAppended);
    connect(&monitor, &Monitor::RulesChanged, this, &TSyncCenterLink::RulesChanged);
    connect(&monitor, &Monitor::ConfirmationRequested, this, &TSyncCenterLink::ConfirmationRequested);
  }

  TSyncService& Service() const override { return monitor_.Service(); }
  const TServiceSnapshot& Snapshot() const override { return monitor_.Snapshot(); }
  std::vector<TLog> Log() const override { return monitor_.Log(); }

  void SyncNow() override { controller_.SyncNow(); }
  bool RunRules(const std::vector<int>& ruleIndexes) override { return controller_.RunRules(ruleIndexes); }
  bool Confirm() override { return controller_.Confirm(); }
  bool Discard() override { return controller_.Discard(); }
  bool StopSync() override { return controller_.StopSync(); }
  void Pause() override { controller_.Pause(); }
  void Resume() override { controller_.Resume(); }
  bool Paused() const override { return controller_.Paused(); }
  std::optional<TSyncItem> RuleCopy(const std::string& identifier) const override {
    return controller_.RuleCopy(identifier);
  }
  TRuleChange AddRule(TSyncItem rule) override { return controller_.AddRule(std::move(rule)); }
  TRuleChange ReplaceRule(TSyncItem edited) override { return controller_.ReplaceRule(std::move(edited)); }
  TRuleChange DeleteRule(const std::string& identifier) override { return controller_.DeleteRule(identifier); }
  TRuleChange ConfirmMassDeletion(const std::string& identifier) override {
    return controller_.ConfirmMassDeletion(identifier);
  }
  TRuleChange RestoreMissing(const std::string& identifier) override { return controller_.RestoreMissing(identifier); }
  void ClearLogs() override { controller_.ClearLogs(); }

private:
  Monitor& monitor_;
  Controller& controller_;
};

}  // namespace orvel::windows
