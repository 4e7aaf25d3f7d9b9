/*
 * Tests how queued rules are chosen and run: when each schedule falls due, confirmation waits
 * answered from another thread, forced queues, stop and shutdown requests, and a critical error
 * confined to one rule. The SyncQueue fixture calls the service directly on a self-advancing
 * clock. The SyncThread fixture drives a TSyncTimer thread with a gated ManualClock that only
 * moves when the test steps it. Every test makes its rules with MakeRule and its files with Put,
 * then checks the copied files, the log titles and the service counters.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "engine/service/SyncTimer.h"
#include "engine/store/RuleStore.h"
#include "engine/tests/ManualClock.h"
#include "engine/tests/SyncFixture.h"
#include "util/Ini.h"

namespace orvel {
namespace {

using testing::ManualClock;
using namespace std::chrono_literals;

// Fixed start time shared by every clock here, so due checks and the LastSync comparisons are
// repeatable.
const TDateTime Start = EncodeDateTime({2026, 6, 1, 12, 0, 0, 0});

// TDateTime counts in days, so milliseconds are divided by MSecsPerDay. For example, 3 hours is
// 10,800,000 ms, or 0.125 of a day before `t`. A negative `ms` gives a time after `t`.
TDateTime Before(TDateTime t, std::int64_t ms) { return t - static_cast<double>(ms) / MSecsPerDay; }

class SyncQueue : public testing::SyncFixture {
protected:
  // The clock is installed before any rule is made, so every time the service reads comes from it.
  SyncQueue() {
    service->SetClock(clock);
    service->SetHistoryFolder((dir / "history").string());
  }
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(Start, ManualClock::Mode::SelfAdvancing);

  // Runs `work` on another thread and answers the confirmation request it makes.
  void AnswerWhileRunning(const std::function<void()>& work, const std::function<void()>& answer) {
    // `work` is expected to block in a confirmation wait. The loop polls up to 100000 × 100 µs,
    // about ten seconds, for the Waiting state.
    std::thread runner(work);
    for (int i = 0; i < 100000 && service->ConfirmResult() != TConfirmType::Waiting; ++i)
      std::this_thread::sleep_for(100us);
    // EXPECT rather than ASSERT, so `answer` still runs and the runner is still joined; destroying
    // a joinable std::thread would terminate the whole test binary.
    EXPECT_EQ(service->ConfirmResult(), TConfirmType::Waiting);
    answer();
    runner.join();
  }
};

TEST_F(SyncQueue, SchedulesAtTheirBoundaries) {
  constexpr std::int64_t minute = 60'000, hour = 60 * minute, day = 24 * hour;
  struct Case {
    TSyncTime schedule;
    TRepeatEvery unit;
    int every;
    // A last sync in the future counts as due, as the Daily case with -day shows.
    std::int64_t sinceLast;  // negative: the last sync lies in the future
    bool due;
  } cases[] = {
      {TSyncTime::Manual, TRepeatEvery::Minutes, 0, 400 * day, false},
      {TSyncTime::Daily, TRepeatEvery::Minutes, 0, day - minute, false},
      {TSyncTime::Daily, TRepeatEvery::Minutes, 0, day, true},
      {TSyncTime::Daily, TRepeatEvery::Minutes, 0, -day, true},
      {TSyncTime::Weekly, TRepeatEvery::Minutes, 0, 7 * day - 1, false},
      {TSyncTime::Weekly, TRepeatEvery::Minutes, 0, 7 * day, true},
      {TSyncTime::Monthly, TRepeatEvery::Minutes, 0, 30 * day + 10 * hour + 29 * minute, false},
      {TSyncTime::Monthly, TRepeatEvery::Minutes, 0, 30 * day + 10 * hour + 30 * minute, true},
      {TSyncTime::RepeatEvery, TRepeatEvery::Minutes, 0, 0, true},
      {TSyncTime::RepeatEvery, TRepeatEvery::Hours, 3, 3 * hour - 1, false},
      {TSyncTime::RepeatEvery, TRepeatEvery::Hours, 3, 3 * hour, true},
      {TSyncTime::RepeatEvery, TRepeatEvery::Weeks, 2, 14 * day, true},
      {TSyncTime::RepeatEvery, TRepeatEvery::Months, 1, 30 * day, false},
  };
  for (const auto& c : cases) {
    TSyncItem rule;
    rule.SyncSchedule = c.schedule;
    rule.RepeatType = c.unit;
    rule.RepeatEvery = c.every;
    rule.LastSyncDateTime = Before(Start, c.sinceLast);
    // Each case gets a fresh rule whose last sync lies `sinceLast` ms before Start.
    EXPECT_EQ(rule.IsDue(service->GetTime()), c.due) << Ordinal(c.schedule) << " after " << c.sinceLast << " ms";
  }
}

// Checked every few seconds: a check that finds nothing due must leave no trace, or the log
// fills with it and pushes out what matters.
TEST_F(SyncQueue, RuleThatIsNotDueLeavesNoTrace) {
  TSyncItem& rule = MakeRule({"a", "b"}, "Photos");
  Put("a/f.txt", "x");
  // The log is cleared before the sequence is read, so any growth at all would show.
  service->ClearLogs();
  const std::uint64_t sequence = service->LogSequence();
  // The rule has the default schedule, which the Manual case shows is never due, so StartSync
  // finds nothing and returns false.
  EXPECT_FALSE(service->StartSync());
  EXPECT_EQ(service->LogSequence(), sequence);
  EXPECT_TRUE(service->HistoryBefore(Start + 1, 100).empty());
  EXPECT_FALSE(Has("b/f.txt"));
  EXPECT_EQ(rule.LastSyncDateTime, 0.0);
  EXPECT_EQ(service->LastSync(), 0.0);
}

TEST_F(SyncQueue, ConfirmationAnsweredBothWays) {
  enum class Answer { Yes, No, Quit };
  // Quitting last: it ends every later wait of this service as well.
  for (Answer answer : {Answer::Yes, Answer::No, Answer::Quit}) {
    SCOPED_TRACE(static_cast<int>(answer));
    service->SetRules({});
    std::filesystem::remove_all(dir / "b");
    TSyncItem& rule = MakeRule({"a", "b"}, "Asks first");
    rule.SyncSchedule = TSyncTime::Daily;
    rule.RequireConfirmation = true;
    // Gives the rule its identifier, which names the rule.ini path read below.
    TRuleStore(*service).GetIdentifier(rule);
    Put("a/f.txt", "x");
    service->ClearLogs();
    // StartSync runs on the helper thread and blocks until the answer arrives.
    AnswerWhileRunning([&] { service->StartSync(); },
                       [&] {
                         if (answer == Answer::Quit)
                           service->BeginShutdown();
                         else
                           service->SetConfirmResult(answer == Answer::Yes ? TConfirmType::Confirmed
                                                                           : TConfirmType::Canceled);
                       });
    const bool confirmed = answer == Answer::Yes;
    EXPECT_EQ(Has("b/f.txt"), confirmed);
    const auto log = Titles(service->Log());
    EXPECT_THAT(log, ::testing::Contains("Waiting for user input"));
    bool responded = false;
    for (const auto& entry : service->Log())
      if (entry.Title == "User responded")
        responded = entry.Text == "The user responded with " + std::string(confirmed ? "1" : "2");
    EXPECT_TRUE(responded);
    TIniFile ini(service->GetRulesFolder() + rule.Identifier + "/rule.ini");
    if (answer == Answer::No) {
      // Declined runs count as done: the date goes to memory and to rule.ini.
      EXPECT_NE(rule.LastSyncDateTime, 0.0);
      EXPECT_EQ(ini.ReadString("Info", "Last Sync", ""), DateTimeToText(rule.LastSyncDateTime));
    } else if (answer == Answer::Quit) {
      // Never answered: the rule stays due for the next start.
      EXPECT_EQ(rule.LastSyncDateTime, 0.0);
      EXPECT_EQ(ini.ReadString("Info", "Last Sync", ""), "");
    }
  }
}

TEST_F(SyncQueue, ForcedQueueRunsWithoutAskingAndKeepsItsOrder) {
  TSyncItem& first = MakeRule({"a", "b"}, "first");
  first.RequireConfirmation = true;
  first.SyncSchedule = TSyncTime::Daily;
  MakeRule({"c", "d"}, "second");
  Put("a/f.txt", "x");
  Put("c/g.txt", "y");
  // The queue lists the second rule first. Force mode runs both without asking, even though the
  // first requires confirmation.
  service->SetQueue({1, 0});
  service->SetSyncMode(TSyncMode::Force);
  service->SyncQueue();
  EXPECT_TRUE(Has("b/f.txt"));
  EXPECT_TRUE(Has("d/g.txt"));
  EXPECT_EQ(service->TotalItems(), 2);
  EXPECT_EQ(service->CurrentQueued(), -1);
  EXPECT_FALSE(service->SyncInProgress());
  EXPECT_EQ(service->LastSync(), Start);
  std::vector<std::string> began;
  for (const auto& entry : service->Log())
    if (entry.Title.starts_with("Began")) began.insert(began.begin(), entry.Title);
  EXPECT_THAT(began, ::testing::ElementsAre("Began syncronisation for \"second\"", "Began syncronisation for \"first\""));
}

TEST_F(SyncQueue, StopBetweenRulesEndsTheQueue) {
  MakeRule({"a", "b"}, "first");
  MakeRule({"c", "d"}, "second");
  Put("c/g.txt", "y");
  // The stop is raised as the first rule succeeds, so the queue ends before the second rule copies
  // anything.
  service->SetLogListener([&](const TLog& entry) {
    if (entry.Title == "Sync Success!") service->SetSyncStopRequested(true);
  });
  service->SetSyncMode(TSyncMode::Force);
  service->StartSync();
  EXPECT_FALSE(Has("d/g.txt"));
  EXPECT_EQ(service->CurrentQueued(), -1);
  // The stop flag is reset once the queue has ended.
  EXPECT_FALSE(service->SyncStopRequested());
}

// The program may quit just before the sync thread starts a run: that run must stop at once, and
// a confirmation it asks for must not wait for a window that is already gone.
TEST_F(SyncQueue, QuittingBeforeARunStartsStopsIt) {
  MakeRule({"a", "b"});
  Put("a/f.txt", "x");
  // Shutdown is begun before StartSync, so the run never copies anything.
  service->BeginShutdown();
  service->SetSyncMode(TSyncMode::Force);
  service->StartSync();
  EXPECT_FALSE(Has("b/f.txt"));
  // The wait runs through std::async so a hang can be bounded. The future's destructor would block
  // until the wait returned, so on timeout the wait is cancelled before failing.
  auto answer = std::async(std::launch::async, [&] { return service->WaitForConfirmation(); });
  if (answer.wait_for(10s) != std::future_status::ready) {
    service->SetConfirmResult(TConfirmType::Canceled);  // let the thread end before failing
    FAIL() << "the confirmation wait did not end after quitting";
  }
  EXPECT_EQ(answer.get(), TConfirmType::Canceled);
}

TEST_F(SyncQueue, CriticalErrorEndsOnlyThatRule) {
  TSyncItem& broken = MakeRule({"a", "b"}, "broken");
  Put("a/f.txt", "x");
  // The rule's own folder is taken by a file, so writing its state at the end throws.
  const std::string ruleFolder = TRuleStore(*service).GetDirectory(broken);
  std::filesystem::remove_all(ruleFolder);
  // Removing the trailing separator gives the folder's own path, where a file now stands.
  orvel::testing::WriteFile(ruleFolder.substr(0, ruleFolder.size() - 1), "not a folder");
  MakeRule({"c", "d"}, "fine");
  Put("c/g.txt", "y");
  service->SetSyncMode(TSyncMode::Force);
  service->StartSync();
  EXPECT_TRUE(Has("d/g.txt"));
  const auto log = service->Log();
  const TLog* critical = nullptr;
  const TLog* exception = nullptr;
  for (const auto& entry : log) {
    if (entry.Title == "Criticial error") critical = &entry;
    if (entry.Title == "EXCEPTION") exception = &entry;
  }
  ASSERT_NE(critical, nullptr);
  ASSERT_NE(exception, nullptr);
  // (1/2) gives the rule's place in the queue and the queue's length.
  EXPECT_EQ(critical->Text,
            "The sync process encountered a critical exception for rule \"broken\" (1/2) and was forcefully interrupted");
  EXPECT_FALSE(exception->Text.empty());
  // A critical error counts neither as a failed item nor as an attempt of the rule.
  EXPECT_EQ(service->FailedItems(), 0);
  EXPECT_EQ(service->Rules()[0].AttemptsRan, 0);
}

class SyncThread : public testing::SyncFixture {
protected:
  SyncThread() {
    service->SetClock(clock);
    timer = std::make_unique<TSyncTimer>(*service);
  }
  // Terminate first, then Release, so a thread asleep on the gated clock wakes, sees the request
  // and can be joined.
  ~SyncThread() override {
    timer->Terminate();
    clock->Release();
    timer->WaitFor();
  }
  int Count(const std::string& title) { return testing::SyncFixture::Count(service->Log(), title); }

  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(Start);
  std::unique_ptr<TSyncTimer> timer;
};

TEST_F(SyncThread, ChecksTheRulesEveryPeriod) {
  TSyncItem& rule = MakeRule({"a", "b"});
  rule.SyncSchedule = TSyncTime::RepeatEvery;  // every 0 minutes: due at every check
  Put("a/f.txt", "x");
  timer->Start();
  // Checks come every five seconds, so 4900 ms ends just before the first one.
  clock->Step(4900ms);
  EXPECT_EQ(Count("Sync began automatically."), 0);
  EXPECT_TRUE(clock->AdvanceUntil([&] { return Count("Sync has finished.") == 1; }));
  EXPECT_EQ(Count("Sync began automatically."), 1);
  EXPECT_TRUE(Has("b/f.txt"));
  EXPECT_EQ(service->SyncMode(), TSyncMode::LastSync);
}

TEST_F(SyncThread, ImmediateSyncShortensTheWaitButNotARun) {
  TSyncItem& rule = MakeRule({"a", "b"});
  rule.SyncSchedule = TSyncTime::RepeatEvery;
  rule.RequireConfirmation = true;
  timer->Start();
  clock->Step(200ms);
  // The immediate request wakes the thread before the period is over.
  timer->ImmediateSync();
  clock->Step(100ms);
  // The run waits for the confirmation now; another request changes nothing.
  ASSERT_TRUE(clock->AdvanceUntil([&] { return service->ConfirmResult() == TConfirmType::Waiting; }));
  EXPECT_EQ(Count("Initiating immediate sync"), 1);
  // A second request while the run waits for confirmation is not logged again.
  timer->ImmediateSync();
  EXPECT_EQ(Count("Initiating immediate sync"), 1);
  service->SetConfirmResult(TConfirmType::Canceled);
  EXPECT_TRUE(clock->AdvanceUntil([&] { return Count("Sync has finished.") == 1; }));
  // The run counts as an immediate sync, not an automatic one.
  EXPECT_EQ(Count("Sync began automatically."), 0);
}

TEST_F(SyncThread, ImmediateQueueRunsManualRulesNow) {
  MakeRule({"a", "b"});  // manual schedule
  Put("a/f.txt", "x");
  timer->Start();
  clock->Step(100ms);
  // Queue and mode are set before ImmediateQueue hands them to the thread.
  service->SetQueue({0});
  service->SetSyncMode(TSyncMode::Force);
  timer->ImmediateQueue();
  EXPECT_TRUE(clock->AdvanceUntil([&] { return Count("Sync has finished.") == 1; }));
  EXPECT_TRUE(Has("b/f.txt"));
  EXPECT_EQ(Count("Initiating custom sync"), 1);
  EXPECT_EQ(Count("Sync began automatically."), 0);
  EXPECT_EQ(service->SyncMode(), TSyncMode::LastSync);
}

TEST_F(SyncThread, PauseHoldsAndTerminateEnds) {
  MakeRule({"a", "b"}).SyncSchedule = TSyncTime::RepeatEvery;
  timer->Start();
  timer->Pause();
  // Twenty seconds is four checks, all skipped while paused.
  clock->Step(20'000ms);
  EXPECT_EQ(Count("Sync began automatically."), 0);
  timer->Resume();
  EXPECT_TRUE(clock->AdvanceUntil([&] { return Count("Sync has finished.") == 1; }));
  timer->Terminate();
  clock->Release();  // every further sleep returns at once; the thread must still end
  timer->WaitFor();
  EXPECT_TRUE(timer->Finished());
}

}  // namespace
}  // namespace orvel
