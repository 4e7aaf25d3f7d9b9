#pragma once

#include <atomic>
#include <thread>
#include <vector>

#include "engine/service/SyncService.h"

namespace orvel {

// The sync thread: counts MilisecondSync milliseconds in 100 ms steps, then runs the rules that
// are due (or, at once, a queue asked for through the service), and starts counting again.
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
  // From the user-interface thread: run `queue` (rule indexes) in `mode` now. The request is
  // handed to the sync thread under the service's lock (TSyncService::RequestQueue).
  void ImmediateQueue(std::vector<int> queue, TSyncMode mode);
  // The same with the queue and mode already in the service (set on the thread that owns it).
  void ImmediateQueue();

  // Pausing holds a run at its next check point and keeps the thread from starting another until
  // resumed; the state lives in the service (TSyncService::SetPaused), so snapshots show it.
  void Pause() { service_.SetPaused(true); }
  void Resume() { service_.SetPaused(false); }
  bool Paused() const { return service_.Paused(); }

private:
  void Execute();

  TSyncService& service_;
  std::thread thread_;
  std::atomic<int> syncProgress_{0};
  std::atomic<TSyncType> syncType_{TSyncType::Sync};
  std::atomic<bool> skipLog_{false};
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
};

}  // namespace orvel
