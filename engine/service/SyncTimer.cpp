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
  service_.AddLog("Initiating immediate sync", "A manual immediate sync has been initiated", TLogMode::Information);
  skipLog_ = true;
  syncProgress_ = service_.MilisecondSync();
}

void TSyncTimer::ImmediateQueue(std::vector<int> queue, TSyncMode mode) {
  service_.RequestQueue(std::move(queue), mode);
  ImmediateQueue();
}

void TSyncTimer::ImmediateQueue() {
  service_.AddLog("Initiating custom sync", "A custom sync has been initiated", TLogMode::Information);
  skipLog_ = true;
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
      while (service_.Paused() && !terminated_) clock->Sleep(Step);
    } while (syncProgress_ < service_.MilisecondSync());
    if (terminated_) break;
    if (!skipLog_)
      service_.AddLog("Sync began automatically.", "The sync-check time has passed. Begining syncronisation",
                      TLogMode::Information);
    if (syncType_ == TSyncType::Sync)
      service_.StartSync();
    else {
      service_.TakeQueueRequest();
      service_.SyncQueue();
    }
    service_.AddLog("Sync has finished.", "The syncronisation has finished.", TLogMode::Information);
    skipLog_ = false;
    syncType_ = TSyncType::Sync;
    service_.SetSyncMode(TSyncMode::LastSync);
    while (service_.SyncInProgress()) clock->Sleep(Step);
  }
  finished_ = true;
}

}  // namespace orvel
