#include "engine/run/ScanPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace orvel {
namespace {

// Every job of a call runs once, and all of them at the same time: each waits until all have
// started, which a pool running them one after the other never reaches.
TEST(ScanPool, RunsTheJobsOfACallAtTheSameTime) {
  TScanPool pool;
  for (const std::size_t count : {1u, 3u, 2u, 4u}) {
    std::mutex lock;
    std::condition_variable started;
    std::size_t running = 0;
    bool allMet = true;
    std::set<std::thread::id> threads;
    std::vector<int> runs(count, 0);
    std::vector<std::function<void()>> jobs;
    for (std::size_t i = 0; i < count; ++i)
      jobs.emplace_back([&, i] {
        std::unique_lock guard(lock);
        ++runs[i];
        threads.insert(std::this_thread::get_id());
        ++running;
        started.notify_all();
        // A generous bound only so that a broken pool fails instead of hanging.
        if (!started.wait_for(guard, std::chrono::seconds(20), [&] { return running == count; })) allMet = false;
      });
    pool.RunAll(jobs);
    EXPECT_TRUE(allMet) << count;
    EXPECT_EQ(runs, std::vector<int>(count, 1)) << count;
    EXPECT_EQ(threads.size(), count);
    EXPECT_TRUE(threads.contains(std::this_thread::get_id())) << "the first job runs on the caller";
  }
}

// Short jobs are mostly taken by the caller before a worker wakes; each still runs exactly once.
TEST(ScanPool, ShortJobsRunOnceWhoeverTakesThem) {
  TScanPool pool;
  for (int call = 0; call < 300; ++call) {
    std::vector<std::atomic<int>> runs(3);
    std::vector<std::function<void()>> jobs;
    for (std::size_t i = 0; i < runs.size(); ++i) jobs.emplace_back([&runs, i] { ++runs[i]; });
    pool.RunAll(jobs);
    for (std::size_t i = 0; i < runs.size(); ++i) ASSERT_EQ(runs[i].load(), 1) << "call " << call << ", job " << i;
  }
}

}  // namespace
}  // namespace orvel
