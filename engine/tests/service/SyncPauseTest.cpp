// Pausing a run at its check points, on real folders and a real FTP server; the sync thread
// around a pause; "Sync now".
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "engine/service/SyncTimer.h"
#include "engine/tests/ManualClock.h"
#include "engine/tests/ftp/FtpSyncFixture.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Every file below `root`, by relative path, with its content.
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> tree;
  if (!fs::exists(root)) return tree;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) tree[fs::relative(entry.path(), root).string()] = testing::ReadFile(entry.path());
  return tree;
}

// Polls `condition` for up to ten seconds.
bool Eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 1000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return condition();
}

class SyncPause : public testing::FtpSyncFixture {
protected:
  SyncPause() { service->SetHistoryFolder((dir / "history").string()); }
  ~SyncPause() override {
    service->SetPaused(false);
    if (runner.joinable()) runner.join();
  }

  // 20 files at the top and 120 in 6 folders, different content each.
  void MakeTree(const std::string& folder) {
    for (int f = 0; f < 20; ++f) Put(folder + "/top" + std::to_string(f) + ".txt", std::string(50 + f, 'z'));
    for (int d = 0; d < 6; ++d)
      for (int f = 0; f < 20; ++f)
        Put(folder + "/dir" + std::to_string(d) + "/file" + std::to_string(f) + ".txt",
            std::string(100 + f, static_cast<char>('a' + d)));
  }

  void RunInBackground(int index) {
    service->SetQueue({index});
    service->SetSyncMode(TSyncMode::Force);
    runner = std::thread([this] { service->SyncQueue(); });
  }

  // Waits until the run holds at a check point; then checks that it stays put for a while.
  void ExpectHeldAndStill(const std::function<std::size_t()>& copiedFiles) {
    ASSERT_TRUE(Eventually([&] { return service->Snapshot().HeldAtCheckPoint; }));
    const TServiceSnapshot held = service->Snapshot();
    EXPECT_TRUE(held.Paused);
    EXPECT_TRUE(held.SyncInProgress);
    const std::size_t before = copiedFiles();
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(copiedFiles(), before);
    EXPECT_EQ(service->Snapshot().CurrentRun.Copied, held.CurrentRun.Copied);
    EXPECT_TRUE(service->Snapshot().HeldAtCheckPoint);
  }

  std::thread runner;
};

TEST_F(SyncPause, LocalRunHoldsUntilResumedAndEndsAsAnUnpausedRun) {
  // The same tree synced without a pause, for comparison.
  MakeTree("plain-a");
  MakeRule({"plain-a", "plain-b"}, "plain");
  MakeTree("a");
  MakeRule({"a", "b"}, "paused");
  service->SetQueue({0});
  service->SetSyncMode(TSyncMode::Force);
  service->SyncQueue();
  const TRunOutcome plain = service->LastOutcome(0);
  ASSERT_EQ(plain.Result, TRunResult::Completed);

  // Paused from within the copy of the first file: the next check point holds.
  std::atomic<bool> pausedOnce{false};
  service->SetCopyProgressListener([&](std::int64_t) {
    if (!pausedOnce.exchange(true)) service->SetPaused(true);
  });
  RunInBackground(1);
  ExpectHeldAndStill([&] { return Tree(dir / "b").size(); });
  const TServiceSnapshot held = service->Snapshot();
  EXPECT_LT(Tree(dir / "b").size(), 140u);
  EXPECT_GT(held.Status.TotalFiles, 0);
  EXPECT_LE(held.Status.CurrentFile, held.Status.TotalFiles);

  service->SetPaused(false);
  runner.join();
  EXPECT_FALSE(service->Snapshot().HeldAtCheckPoint);
  const TRunOutcome resumed = service->LastOutcome(1);
  EXPECT_EQ(resumed.Result, TRunResult::Completed);
  EXPECT_EQ(resumed.Copied, plain.Copied);
  EXPECT_EQ(resumed.Failed, 0);
  EXPECT_EQ(Tree(dir / "b"), Tree(dir / "plain-b"));
  EXPECT_EQ(Tree(dir / "b"), Tree(dir / "a"));
}

TEST_F(SyncPause, StopWhilePausedStops) {
  MakeTree("a");
  MakeRule({"a", "b"});
  std::atomic<bool> pausedOnce{false};
  service->SetCopyProgressListener([&](std::int64_t) {
    if (!pausedOnce.exchange(true)) service->SetPaused(true);
  });
  RunInBackground(0);
  ASSERT_TRUE(Eventually([&] { return service->Snapshot().HeldAtCheckPoint; }));
  service->SetSyncStopRequested(true);
  runner.join();  // ends although still paused
  EXPECT_TRUE(service->Paused());
  EXPECT_EQ(service->LastOutcome(0).Result, TRunResult::Stopped);
  EXPECT_LT(Tree(dir / "b").size(), 140u);
  EXPECT_FALSE(service->SyncInProgress());
}

// A pause asked for on another thread never holds that thread, only the run.
TEST_F(SyncPause, OnlyTheRunHolds) {
  service->SetPaused(true);
  EXPECT_FALSE(service->SyncStopRequested());
  service->ReportCopyProgress(10);
  service->SetFTPProgress({});
  EXPECT_FALSE(service->Snapshot().HeldAtCheckPoint);
}

TEST_F(SyncPause, FtpUploadHoldsUntilResumed) {
  Serve(testing::FtpServer::Kind::PureFtpd);
  MakeTree("local");
  LocalAndFtp();
  const auto uploaded = [&] { return Tree(server->Local("/data/")).size(); };
  RunInBackground(0);
  // Paused as soon as the first upload begins: it finishes, and the run holds after it.
  std::uint64_t seen = service->Changes().Generation();
  for (const auto end = std::chrono::steady_clock::now() + 10s;
       !service->Snapshot().FTP.WorkingFTP && std::chrono::steady_clock::now() < end;)
    seen = service->Changes().WaitFor(seen, 10ms);
  service->SetPaused(true);
  ASSERT_TRUE(service->SyncInProgress()) << "the run ended before it could be paused";
  ExpectHeldAndStill(uploaded);
  EXPECT_LT(uploaded(), 140u);
  service->SetPaused(false);
  runner.join();
  EXPECT_EQ(service->LastOutcome(0).Result, TRunResult::Completed);
  EXPECT_EQ(Tree(server->Local("/data/")), Tree(dir / "local"));
}

class SyncThreadPause : public testing::SyncFixture {
protected:
  SyncThreadPause() {
    service->SetHistoryFolder((dir / "history").string());
    service->SetClock(clock);
    timer = std::make_unique<TSyncTimer>(*service);
  }
  ~SyncThreadPause() override {
    service->SetPaused(false);
    timer->Terminate();
    clock->Release();
    timer->WaitFor();
  }
  int Count(const std::string& title) { return testing::SyncFixture::Count(service->Log(), title); }

  const TDateTime start = EncodeDateTime({2026, 6, 1, 12, 0, 0, 0});
  std::shared_ptr<testing::ManualClock> clock = std::make_shared<testing::ManualClock>(start);
  std::unique_ptr<TSyncTimer> timer;
};

// The pause comes as the run ends: the run is over, the thread must not be stuck, and the checks
// that fall due meanwhile wait for the resume.
TEST_F(SyncThreadPause, PauseOutlastingTheRunDelaysTheNextRunUntilResumed) {
  MakeRule({"a", "b"}).SyncSchedule = TSyncTime::RepeatEvery;  // due at every check
  service->SetLogListener([&](const TLog& entry) {
    if (entry.Title == "Sync Success!") service->SetPaused(true);
  });
  timer->Start();
  ASSERT_TRUE(clock->AdvanceUntil([&] { return Count("Sync has finished.") == 1; }));
  service->SetLogListener(nullptr);
  EXPECT_TRUE(service->Snapshot().Paused);
  EXPECT_FALSE(service->Snapshot().SyncInProgress);
  EXPECT_FALSE(service->Snapshot().HeldAtCheckPoint);
  Put("a/new.txt", "x");
  clock->Step(30'000ms);  // six checks' worth
  EXPECT_EQ(Count("Sync began automatically."), 1);
  EXPECT_FALSE(Has("b/new.txt"));
  service->SetPaused(false);
  ASSERT_TRUE(clock->AdvanceUntil([&] { return Count("Sync has finished.") == 2; }));
  EXPECT_TRUE(Has("b/new.txt"));
}

TEST_F(SyncThreadPause, IdleChecksLeaveNoTraceAndSyncNowRunsEveryRule) {
  MakeRule({"a", "b"}, "manual");  // never due by itself
  TSyncItem& asks = MakeRule({"c", "d"}, "asks");
  asks.RequireConfirmation = true;
  Put("a/f.txt", "x");
  Put("c/g.txt", "y");
  timer->Start();
  clock->Step(20'000ms);  // four checks, nothing due
  EXPECT_EQ(service->LogSequence(), 0u);
  EXPECT_TRUE(service->HistoryBefore(start + 1, 10).empty());
  EXPECT_EQ(service->Snapshot().LastSync, 0.0);

  service->SyncAllNow();
  // The rule that requires confirmation still asks; the other has run by then.
  ASSERT_TRUE(clock->AdvanceUntil([&] { return service->ConfirmResult() == TConfirmType::Waiting; }));
  EXPECT_TRUE(Has("b/f.txt"));
  service->SetConfirmResult(TConfirmType::Confirmed);
  ASSERT_TRUE(clock->AdvanceUntil([&] { return Count("Sync has finished.") == 1; }));
  EXPECT_TRUE(Has("d/g.txt"));
  const TServiceSnapshot after = service->Snapshot();
  EXPECT_EQ(after.LastRun.Result, TRunResult::Completed);
  EXPECT_EQ(after.LastRunRule, "asks");
  EXPECT_EQ(service->SyncMode(), TSyncMode::LastSync);
}

TEST_F(SyncThreadPause, SyncNowAskedWhilePausedRunsOnResume) {
  MakeRule({"a", "b"});
  Put("a/f.txt", "x");
  timer->Start();
  service->SetPaused(true);
  service->SyncAllNow();
  clock->Step(10'000ms);
  EXPECT_FALSE(Has("b/f.txt"));
  EXPECT_TRUE(service->QueueRequested());
  service->SetPaused(false);
  ASSERT_TRUE(clock->AdvanceUntil([&] { return Count("Sync has finished.") == 1; }));
  EXPECT_TRUE(Has("b/f.txt"));
}

}  // namespace
}  // namespace orvel
