#include "engine/run/ScanPool.h"

namespace orvel {

TScanPool::~TScanPool() {
  {
    std::lock_guard guard(lock_);
    closing_ = true;
  }
  queued_.notify_all();
  for (auto& thread : threads_) thread.join();
}

void TScanPool::RunAll(const std::vector<std::function<void()>>& jobs) {
  if (jobs.empty()) return;
  {
    std::lock_guard guard(lock_);
    for (std::size_t i = 1; i < jobs.size(); ++i) queue_.push_back(&jobs[i]);
    running_ += jobs.size() - 1;
    while (threads_.size() < jobs.size() - 1) threads_.emplace_back([this] { Work(); });
  }
  queued_.notify_all();
  jobs.front()();
  std::unique_lock guard(lock_);
  // Jobs no worker has taken yet are run here: on a busy machine a worker may wait long for a
  // processor, and a level of a few files must not wait for it.
  while (!queue_.empty()) {
    const std::function<void()>* job = queue_.front();
    queue_.pop_front();
    guard.unlock();
    (*job)();
    guard.lock();
    --running_;
  }
  finished_.wait(guard, [this] { return running_ == 0; });
}

void TScanPool::Work() {
  std::unique_lock guard(lock_);
  for (;;) {
    queued_.wait(guard, [this] { return closing_ || !queue_.empty(); });
    if (queue_.empty()) return;  // closing
    const std::function<void()>* job = queue_.front();
    queue_.pop_front();
    guard.unlock();
    (*job)();
    guard.lock();
    if (--running_ == 0) finished_.notify_all();
  }
}

}  // namespace orvel
