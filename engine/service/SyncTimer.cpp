#include "engine/service/SyncTimer.h"

namespace orvel {

namespace {
constexpr std::chrono::milliseconds Step(100);
}

TSyncTimer::TSyncTimer(TSyncService& service) : service_(service) {}

TSyncTimer::~TSyncTimer() {
  // Without this a run waiting for a confirmation, or a long run, would hold up the join.
  if (thread_.joinable()) service_.BeginShutdown();
  Terminate();
  WaitFor();
}

void TSyncTimer::Start() {
  if (!thread_.joinable()) thread_ = std::thread([this] { Execute(); });
}

void TSyncTimer::Terminate() { terminated_ = true; }

void TSyncTimer::WaitFor() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void TSyncTimer::ImmediateSync() {
  if (service_.SyncInProgress() || syncProgress_ >= service_.MilisecondSync()) return;
  // Logged by the check itself, once it knows whether anything is due.
  skipLog_ = true;
  syncProgress_ = service_.MilisecondSync();
}

void TSyncTimer::ImmediateQueue(std::vector<int> queue, TSyncMode mode) {
  service_.RequestQueue(std::move(queue), mode);
  ImmediateQueue();
}

void TSyncTimer::ImmediateQueue() {
  service_.AddLog("Initiating custom sync", "A custom sync has been initiated", TLogMode::Information);
  syncType_ = TSyncType::Queue;
  syncProgress_ = service_.MilisecondSync();
}

void TSyncTimer::Execute() {
  const auto clock = service_.Clock();
  syncType_ = TSyncType::Sync;
  while (!terminated_) {
    syncProgress_ = 0;
    do {
      syncProgress_ += static_cast<int>(Step.count());
      clock->Sleep(Step);
      if (terminated_) {
        finished_ = true;
        return;
      }
      // Paused: nothing starts, neither a check that falls due nor a queue asked for; both go
      // ahead on resume.
      while (service_.Paused() && !terminated_) clock->Sleep(Step);
      // "Sync now" from any window or the tray: the service holds the request.
      if (service_.QueueRequested()) syncType_ = TSyncType::Queue;
    } while (syncProgress_ < service_.MilisecondSync() && syncType_ != TSyncType::Queue);
    if (terminated_) break;
    const bool byHand = skipLog_;
    skipLog_ = false;
    if (syncType_ == TSyncType::Sync) {
      std::vector<int> due = service_.DueRules();
      if (due.empty()) {
        // An automatic check that finds nothing due leaves no trace; one asked for says so once.
        if (byHand)
          service_.AddLog("Nothing to sync", "No rule needs to be synced now.", TLogMode::Information);
        continue;
      }
      service_.AddLog(byHand ? "Initiating immediate sync" : "Sync began automatically.",
                      byHand ? "A manual immediate sync has been initiated"
                             : "The sync-check time has passed. Begining syncronisation",
                      TLogMode::Information);
      service_.SetQueue(std::move(due));
      service_.SyncQueue();
    } else {
      service_.TakeQueueRequest();
      service_.SyncQueue();
    }
    service_.AddLog("Sync has finished.", "The syncronisation has finished.", TLogMode::Information);
    syncType_ = TSyncType::Sync;
    service_.SetSyncMode(TSyncMode::LastSync);
    while (service_.SyncInProgress()) clock->Sleep(Step);
  }
  finished_ = true;
}

}  // namespace orvel
