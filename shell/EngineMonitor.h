#pragma once

#include <QObject>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/model/RunOutcome.h"
#include "engine/model/Types.h"
#include "engine/service/ServiceSnapshot.h"

namespace orvel {
class TSyncService;
}

namespace orvel::shell {

// How a queue run ended: its rules in queue order, each with the outcome of this run (NotRun
// for a rule that was not due or whose confirmation was declined).
struct TQueueRunOutcome {
  struct Rule {
    int Index = -1;  // position in the rule list
    std::string Identifier;
    std::string Name;
    TRunOutcome Outcome;
  };
  TDateTime Started = 0;
  int TotalItems = 0;
  int FailedItems = 0;  // rules that failed, ended in an error or left failed files
  std::vector<Rule> Rules;
};

TQueueRunOutcome QueueRunOutcome(const TServiceSnapshot& snapshot);

// The one reader of the engine for the windows and the tray. Lives on the user-interface thread.
// A watcher thread sleeps on the engine's change notifier (at most kMaxWait at a time), takes a
// snapshot and, when anything differs from the last one it handed over, posts it with the new
// log entries to this object; here it is compared part by part and the typed signals go out.
// An idle engine costs one snapshot per kMaxWait on the watcher thread and nothing here.
class TEngineMonitor : public QObject {
  Q_OBJECT
public:
  static constexpr std::chrono::milliseconds kMaxWait{100};

  explicit TEngineMonitor(TSyncService& service, QObject* parent = nullptr);
  ~TEngineMonitor() override;  // stops the watcher
  TEngineMonitor(const TEngineMonitor&) = delete;
  TEngineMonitor& operator=(const TEngineMonitor&) = delete;

  // Takes the first snapshot here, then starts watching. Signals come only from the event loop.
  void Start();
  // Stops the watcher thread and waits for it; snapshots already posted are dropped.
  void Stop();
  bool Watching() const { return watcher_.joinable(); }

  // The snapshot the last signals described.
  const TServiceSnapshot& Snapshot() const { return last_; }
  // The whole log as it is now, newest first (for a window that opens; LogAppended follows).
  std::vector<TLog> Log() const;
  // Wakes the watcher, so a change made from this thread shows without waiting for the timeout.
  void Refresh();

  TSyncService& Service() const { return service_; }

signals:
  // Every new snapshot, before the signals below (the tray reads it whole).
  void SnapshotTaken(const orvel::TServiceSnapshot& snapshot);
  // Status, FTP progress, queue and position, run, stop, pause and confirmation flags, counters.
  void StatusChanged(const orvel::TServiceSnapshot& snapshot);
  // Only the entries added since the last signal, newest first.
  void LogAppended(const std::vector<orvel::TLog>& entries);
  void RulesChanged(const std::vector<orvel::TRuleSummary>& rules);
  // A rule waits for the user: once per request.
  void ConfirmationRequested(int queuePosition, int ruleIndex);
  // A queue run ended (also one that began and ended between two snapshots).
  void RunFinished(const orvel::shell::TQueueRunOutcome& outcome);

private:
  void Watch();
  void Apply(const TServiceSnapshot& snapshot, const std::vector<TLog>& entries);

  TSyncService& service_;
  TServiceSnapshot last_;
  std::thread watcher_;
  std::atomic<bool> stop_{false};
  // Used by the watcher thread only.
  TServiceSnapshot lastPosted_;
  std::uint64_t lastLogSequence_ = 0;
};

}  // namespace orvel::shell

Q_DECLARE_METATYPE(orvel::TServiceSnapshot)
Q_DECLARE_METATYPE(std::vector<orvel::TLog>)
Q_DECLARE_METATYPE(std::vector<orvel::TRuleSummary>)
Q_DECLARE_METATYPE(orvel::shell::TQueueRunOutcome)
