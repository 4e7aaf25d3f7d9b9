/*
 * Counts changes under one mutex and wakes any waiters: Notify bumps the generation, and WaitFor
 * sleeps until the generation differs from the caller's last seen value or the timeout passes.
 */
#include "engine/service/ChangeNotifier.h"

namespace orvel {

void TChangeNotifier::Notify() {
  {
    std::lock_guard guard(mutex_);
    ++generation_;
  }
  changed_.notify_all();
}

std::uint64_t TChangeNotifier::Generation() const {
  std::lock_guard guard(mutex_);
  return generation_;
}

std::uint64_t TChangeNotifier::WaitFor(std::uint64_t seen, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, timeout, [&] { return generation_ != seen; });
  return generation_;
}

}  // namespace orvel
