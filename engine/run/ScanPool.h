#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace orvel {

// Runs the scans of one folder level at the same time: the first job on the calling thread, the
// others on threads kept for the whole run, as a tree of thousands of folders would otherwise
// start thousands of threads. The calling thread takes the jobs that no worker has started by
// the time its own is done. Jobs must not throw; they hand their errors back themselves.
class TScanPool {
public:
  TScanPool() = default;
  TScanPool(const TScanPool&) = delete;
  TScanPool& operator=(const TScanPool&) = delete;
  ~TScanPool();

  // Returns when every job is done.
  void RunAll(const std::vector<std::function<void()>>& jobs);

private:
  void Work();

  std::mutex lock_;
  std::condition_variable queued_, finished_;
  std::deque<const std::function<void()>*> queue_;
  std::size_t running_ = 0;  // queued or being run by a worker
  bool closing_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace orvel
