#pragma once

#include <QTimer>
#include <cstdint>

#include "windows/synccenter/SyncCenterLink.h"

namespace orvel {
class TSyncTimer;
}

namespace orvel::windows {

// The link straight over a service and its sync thread, for tools that run without the
// program's monitor (screenshots, benchmarks, tests). Poll() takes a snapshot and sends the
// signals for what changed; Start() polls on a timer.
class TServiceLink : public TSyncCenterLink {
  Q_OBJECT
public:
  // `timer` may be null: then nothing runs and the run actions only fill the queue request.
  TServiceLink(TSyncService& service, TSyncTimer* timer, QObject* parent = nullptr);

  void Poll();
  void Start(int intervalMs = 50);

  TSyncService& Service() const override { return service_; }
  const TServiceSnapshot& Snapshot() const override { return last_; }
  std::vector<TLog> Log() const override { return service_.Log(); }

  void SyncNow() override;
  bool RunRules(const std::vector<int>& ruleIndexes) override;
  bool Confirm() override;
  bool Discard() override;
  bool StopSync() override;
  void Pause() override;
  void Resume() override;
  bool Paused() const override { return service_.Paused(); }
  std::optional<TSyncItem> RuleCopy(const std::string& identifier) const override;
  TRuleChange AddRule(TSyncItem rule) override;
  TRuleChange ReplaceRule(TSyncItem edited) override;
  TRuleChange DeleteRule(const std::string& identifier) override;
  TRuleChange ConfirmMassDeletion(const std::string& identifier) override;
  TRuleChange RestoreMissing(const std::string& identifier) override;
  void ClearLogs() override;

private:
  TSyncService& service_;
  TSyncTimer* timer_;
  TServiceSnapshot last_;
  std::uint64_t logSequence_ = 0;
  bool first_ = true;
  QTimer poll_;
};

}  // namespace orvel::windows
