#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace orvel {

// "Something changed" for watchers on other threads (the tray, the windows, the command line's
// live output). Every Notify() advances a generation counter, so a change that happens between
// reading the state and starting to wait is never missed:
//
//   std::uint64_t seen = notifier.Generation();
//   for (;;) { Show(service.Snapshot()); seen = notifier.WaitFor(seen, 500ms); }
//
// Thread-safe; Notify never blocks on a watcher.
class TChangeNotifier {
public:
  void Notify();
  std::uint64_t Generation() const;
  // Returns as soon as the generation differs from `seen`, or when `timeout` has passed; returns
  // the generation then (equal to `seen` means it timed out without news).
  std::uint64_t WaitFor(std::uint64_t seen, std::chrono::milliseconds timeout) const;

  // A run announces a change for every file it looks at; a watcher that takes a snapshot on each
  // would cost the run a thread wake-up per file. Watchers pause this long after each look, so a
  // burst of changes costs one snapshot, and the first change after a quiet spell is still seen
  // at once.
  static constexpr std::chrono::milliseconds kWatchPace{40};

private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::uint64_t generation_ = 0;
};

}  // namespace orvel
