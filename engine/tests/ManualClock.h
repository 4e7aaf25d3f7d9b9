#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "engine/service/Clock.h"

namespace orvel::testing {

// A clock the test drives. Gated: Sleep blocks until the test has advanced the time past the
// wake-up point. Self-advancing: Sleep moves the time on at once.
class ManualClock : public TClock {
public:
  enum class Mode { Gated, SelfAdvancing };
  explicit ManualClock(TDateTime start, Mode mode = Mode::Gated) : now_(start), mode_(mode) {}

  TDateTime Now() override {
    std::lock_guard guard(lock_);
    return now_;
  }

  void Sleep(std::chrono::milliseconds duration) override {
    std::unique_lock guard(lock_);
    const std::int64_t wake = Ms(now_) + duration.count();
    if (mode_ == Mode::SelfAdvancing) {
      now_ = FromMs(wake);
      guard.unlock();
      std::this_thread::yield();
      return;
    }
    ++sleepers_;
    ++sleeps_;
    changed_.notify_all();
    changed_.wait(guard, [&] { return Ms(now_) >= wake || released_; });
    --sleepers_;
  }

  void Advance(std::chrono::milliseconds duration) {
    std::lock_guard guard(lock_);
    now_ = FromMs(Ms(now_) + duration.count());
    changed_.notify_all();
  }

  void Set(TDateTime value) {
    std::lock_guard guard(lock_);
    now_ = value;
    changed_.notify_all();
  }

  // Waits (in real time, bounded) until another thread has begun a sleep after the one
  // counted by `seen`, and updates `seen`.
  bool WaitForNewSleep(std::int64_t& seen, std::chrono::seconds limit = std::chrono::seconds(30)) {
    std::unique_lock guard(lock_);
    const bool ok = changed_.wait_for(guard, limit, [&] { return sleepers_ > 0 && sleeps_ > seen; });
    seen = sleeps_;
    return ok;
  }

  // Advances one step at a time, each once the sync thread sleeps again, until `done` holds.
  bool AdvanceUntil(const std::function<bool()>& done, std::chrono::milliseconds step = std::chrono::milliseconds(100),
                    int maxSteps = 10000) {
    std::int64_t seen = 0;
    for (int i = 0; i < maxSteps; ++i) {
      if (!WaitForNewSleep(seen)) return done();
      if (done()) return true;
      Advance(step);
    }
    return done();
  }

  // Advances by `total` in steps of `step`, each once the sync thread sleeps again.
  void Step(std::chrono::milliseconds total, std::chrono::milliseconds step = std::chrono::milliseconds(100)) {
    std::int64_t seen = 0;
    for (auto done = std::chrono::milliseconds(0); done < total; done += step) {
      WaitForNewSleep(seen);
      Advance(step);
    }
    WaitForNewSleep(seen);
  }

  // Lets every sleeper go, for good (before a thread is joined).
  void Release() {
    std::lock_guard guard(lock_);
    released_ = true;
    changed_.notify_all();
  }

private:
  static std::int64_t Ms(TDateTime t) { return static_cast<std::int64_t>(t * MSecsPerDay + 0.5); }
  static TDateTime FromMs(std::int64_t ms) { return static_cast<double>(ms) / MSecsPerDay; }

  std::mutex lock_;
  std::condition_variable changed_;
  TDateTime now_;
  Mode mode_;
  int sleepers_ = 0;
  std::int64_t sleeps_ = 0;
  bool released_ = false;
};

}  // namespace orvel::testing
