/*
 * Hashes indices 0 to count-1 on a few worker threads and hands each result to the calling thread
 * strictly in index order. Workers claim indices under one lock and park results in a ring of
 * slots; the caller waits for the lowest undelivered slot, delivers it, then frees room. A window
 * bounds how far workers run ahead.
 */
#include "engine/location/HashPool.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace orvel {

THashPool::THashPool(unsigned workers) : workers_(std::max(1u, workers)) {}

unsigned THashPool::DefaultWorkers() { return std::clamp(std::thread::hardware_concurrency(), 1u, 4u); }

std::size_t THashPool::Run(std::size_t count, const THash& hash, const TDeliver& deliver) const {
  if (count == 0) return 0;
  // With 4 workers the window is 128; pending indices always lie within [delivered, delivered +
  // window), so no two share a slot index % size.
  const std::size_t window = 16 * static_cast<std::size_t>(workers_) + 64;
  struct TShared {
    std::mutex lock;
    std::condition_variable ready;  // a result arrived
    std::condition_variable room;   // a slot of the window came free, or the run stops
    std::vector<std::optional<TResult>> slots;
    std::size_t next = 0;       // the next index a worker takes
    std::size_t delivered = 0;  // every index below is handed over
    bool stop = false;
  } shared;
  shared.slots.resize(std::min(window, count));

  const auto work = [&] {
    for (;;) {
      std::size_t index;
      {
        std::unique_lock guard(shared.lock);
        shared.room.wait(guard, [&] { return shared.stop || shared.next >= count || shared.next < shared.delivered + window; });
        if (shared.stop || shared.next >= count) return;
        index = shared.next++;
      }
      TResult result;
      try {
        result.MD5 = hash(index);
      } catch (...) {
        result.Error = std::current_exception();
      }
      std::lock_guard guard(shared.lock);
      shared.slots[index % shared.slots.size()] = std::move(result);
      shared.ready.notify_all();
    }
  };

  std::vector<std::jthread> threads;
  const auto finish = [&] {
    {
      std::lock_guard guard(shared.lock);
      shared.stop = true;
    }
    shared.room.notify_all();
    // jthread destructors join, so no worker still touches shared when Run returns or rethrows.
    threads.clear();  // joins
  };
  for (unsigned i = 0; i < std::min<std::size_t>(workers_, count); ++i) threads.emplace_back(work);

  try {
    while (shared.delivered < count) {
      TResult result;
      {
        std::unique_lock guard(shared.lock);
        auto& slot = shared.slots[shared.delivered % shared.slots.size()];
        shared.ready.wait(guard, [&] { return slot.has_value(); });
        result = std::move(*slot);
        slot.reset();
      }
      const bool more = deliver(shared.delivered, result);
      {
        std::lock_guard guard(shared.lock);
        ++shared.delivered;
      }
      shared.room.notify_all();
      // The stopping item still counts as delivered in the returned number.
      if (!more) break;
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
  return shared.delivered;
}

}  // namespace orvel
