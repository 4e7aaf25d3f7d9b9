#pragma once

#include <atomic>
#include <thread>

#include "engine/service/SyncService.h"

namespace orvel {

// The sync thread: counts MilisecondSync milliseconds in 100 ms steps, then checks every rule's
// schedule (or runs the queue the user filled), and starts counting again.
class TSyncTimer {
public:
  explicit TSyncTimer(TSyncService& service);
  ~TSyncTimer();  // terminates and joins
  TSyncTimer(const TSyncTimer&) = delete;
  TSyncTimer& operator=(const TSyncTimer&) = delete;

  void Start();
  // Asks the thread to end. It ends while counting or right after a run; a run in progress is
  // finished (ask it to stop through the service's SyncStopRequested to make that quick).
  void Terminate();
  void WaitFor();
  bool Started() const { return thread_.joinable(); }
  bool Finished() const { return finished_; }

  // From the user-interface thread: run the schedule check now (does nothing during a run).
  void ImmediateSync();
  // From the user-interface thread, after filling the service's Queue: run that queue now.
  void ImmediateQueue();

  // Pausing holds the thread at its next counting step until resumed.
  void Pause() { paused_ = true; }
  void Resume() { paused_ = false; }
  bool Paused() const { return paused_; }

private:
  void Execute();

  TSyncService& service_;
  std::thread thread_;
  std::atomic<int> syncProgress_{0};
  std::atomic<TSyncType> syncType_{TSyncType::Sync};
  std::atomic<bool> skipLog_{false};
  std::atomic<bool> terminated_{false};
  std::atomic<bool> paused_{false};
  std::atomic<bool> finished_{false};
};

}  // namespace orvel
