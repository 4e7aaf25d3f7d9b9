/*
 * Runs a watcher thread that takes service snapshots and posts the ones that differ to the
 * user-interface thread, where Apply compares each with the previous one and emits the signals.
 * Stop sets the flag, wakes the notifier and joins, and Apply then drops snapshots still queued.
 * QueueRunOutcome builds a run's result from a single snapshot.
 */
#include "shell/EngineMonitor.h"

#include <thread>

#include "engine/service/SyncService.h"
#include "shell/BackgroundMonitor.h"
#include "shell/SnapshotDiff.h"

namespace orvel::shell {

TQueueRunOutcome QueueRunOutcome(const TServiceSnapshot& snapshot) {
  TQueueRunOutcome outcome;
  outcome.Started = snapshot.LastSync;
  outcome.TotalItems = snapshot.TotalItems;
  outcome.FailedItems = FailedRulesOfRun(snapshot);
  for (const int index : snapshot.Queue) {
    TQueueRunOutcome::Rule rule;
    rule.Index = index;
    // A queue entry outside the rule list keeps its index but gets no identifier, name or outcome.
    if (index >= 0 && static_cast<std::size_t>(index) < snapshot.Rules.size()) {
      const TRuleSummary& summary = snapshot.Rules[static_cast<std::size_t>(index)];
      rule.Identifier = summary.Identifier;
      rule.Name = summary.Name;
      // Older outcomes belong to earlier runs.
      if (summary.LastOutcome.Finished >= snapshot.LastSync) rule.Outcome = summary.LastOutcome;
    }
    outcome.Rules.push_back(std::move(rule));
  }
  return outcome;
}

TEngineMonitor::TEngineMonitor(TSyncService& service, QObject* parent) : QObject(parent), service_(service) {
  qRegisterMetaType<orvel::TServiceSnapshot>();
  qRegisterMetaType<std::vector<orvel::TLog>>();
  qRegisterMetaType<std::vector<orvel::TRuleSummary>>();
  qRegisterMetaType<orvel::shell::TQueueRunOutcome>();
}

TEngineMonitor::~TEngineMonitor() { Stop(); }

void TEngineMonitor::Start() {
  // A second Start while the watcher runs does nothing. The first snapshot serves both as the one
  // signals compare against and as the last posted, so nothing is signalled until something
  // changes.
  if (watcher_.joinable()) return;
  last_ = service_.Snapshot();
  lastPosted_ = last_;
  lastLogSequence_ = last_.LogSequence;
  stop_ = false;
  watcher_ = std::thread([this] { Watch(); });
}

void TEngineMonitor::Stop() {
  if (!watcher_.joinable()) return;
  stop_ = true;
  // Waking the notifier lets the watcher see stop_ before its wait of up to kMaxWait runs out.
  service_.Changes().Notify();
  watcher_.join();
}

std::vector<TLog> TEngineMonitor::Log() const { return service_.Log(); }

void TEngineMonitor::Refresh() { service_.Changes().Notify(); }

void TEngineMonitor::Watch() {
  std::uint64_t seen = service_.Changes().Generation();
  while (!stop_) {
    TServiceSnapshot snapshot = service_.Snapshot();
    if (!SameSnapshot(snapshot, lastPosted_)) {
      std::vector<TLog> entries = service_.LogSince(lastLogSequence_);
      // Entries come newest first, so the front one's sequence is the newest and the next call
      // asks only for later ones.
      if (!entries.empty()) lastLogSequence_ = entries.front().Sequence;
      lastPosted_ = snapshot;
      QMetaObject::invokeMethod(
          this, [this, snapshot = std::move(snapshot), entries = std::move(entries)] { Apply(snapshot, entries); },
          Qt::QueuedConnection);
      // After each post the watcher pauses for kWatchPace, which spaces out posts while the engine
      // changes quickly.
      std::this_thread::sleep_for(TChangeNotifier::kWatchPace);
    }
    seen = service_.Changes().WaitFor(seen, kMaxWait);
  }
}

void TEngineMonitor::Apply(const TServiceSnapshot& snapshot, const std::vector<TLog>& entries) {
  if (stop_) return;
  const TServiceSnapshot previous = std::exchange(last_, snapshot);
  emit SnapshotTaken(snapshot);
  if (!entries.empty()) emit LogAppended(entries);
  if (!SameRules(previous.Rules, snapshot.Rules)) emit RulesChanged(snapshot.Rules);
  if (!SameStatus(previous, snapshot)) emit StatusChanged(snapshot);

  const bool waiting = snapshot.ConfirmResult == TConfirmType::Waiting && snapshot.SyncInProgress;
  const bool wasWaiting = previous.ConfirmResult == TConfirmType::Waiting && previous.SyncInProgress;
  // A request is signalled when waiting starts or when the wait moves to another queue position,
  // so two rules confirmed one after the other each get one signal.
  if (waiting && (!wasWaiting || previous.CurrentQueued != snapshot.CurrentQueued)) {
    const int position = snapshot.CurrentQueued;
    const int rule = position >= 0 && static_cast<std::size_t>(position) < snapshot.Queue.size()
                         ? snapshot.Queue[static_cast<std::size_t>(position)]
                         : -1;
    emit ConfirmationRequested(position, rule);
  }

  const bool ended = !snapshot.SyncInProgress &&
                     (previous.SyncInProgress || (snapshot.LastSync != previous.LastSync && snapshot.LastSync != 0));
  if (ended) emit RunFinished(QueueRunOutcome(snapshot));
}

}  // namespace orvel::shell
