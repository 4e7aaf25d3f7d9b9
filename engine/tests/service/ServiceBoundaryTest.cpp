// What a user interface on another thread relies on: snapshots, run outcomes, refused rule
// changes during a run, the change notifier and the queue hand-over.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <thread>

#include "engine/service/SyncTimer.h"
#include "engine/store/RuleStore.h"
#include "engine/tests/ManualClock.h"
#include "engine/tests/SyncFixture.h"
#include "util/Ini.h"

namespace orvel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const TDateTime Start = EncodeDateTime({2026, 6, 1, 12, 0, 0, 0});

class ServiceBoundary : public testing::SyncFixture {
protected:
  ServiceBoundary() { service->SetClock(clock); }

  // Runs the rule at `index` alone through the queue, as the sync thread does.
  TRunOutcome RunAlone(int index) {
    service->SetQueue({index});
    service->SetSyncMode(TSyncMode::Force);
    service->SyncQueue();
    service->SetSyncMode(TSyncMode::LastSync);
    return service->LastOutcome(index);
  }

  // Sleeps on the notifier until `ready` holds (bounded, so a fault fails instead of hanging).
  bool WaitUntil(const std::function<bool()>& ready) {
    std::uint64_t seen = service->Changes().Generation();
    for (int i = 0; i < 600 && !ready(); ++i) seen = service->Changes().WaitFor(seen, 100ms);
    return ready();
  }

  std::shared_ptr<testing::ManualClock> clock =
      std::make_shared<testing::ManualClock>(Start, testing::ManualClock::Mode::SelfAdvancing);
};

TEST_F(ServiceBoundary, OutcomeOfEachKindOfRun) {
  MakeRule({"a", "b"}, "plain");
  Put("a/f.txt", "x");
  Put("a/g.txt", "y");
  TRunOutcome outcome = RunAlone(0);
  EXPECT_EQ(outcome.Result, TRunResult::Completed);
  EXPECT_EQ(outcome.Copied, 2);
  EXPECT_EQ(outcome.Deleted, 0);
  EXPECT_EQ(outcome.Failed, 0);
  EXPECT_NE(outcome.Finished, 0.0);
  fs::remove(dir / "a/g.txt");
  outcome = RunAlone(0);
  EXPECT_EQ(outcome.Result, TRunResult::Completed);
  EXPECT_EQ(outcome.Copied, 0);
  EXPECT_EQ(outcome.Deleted, 1);

  TSyncItem& unreachable = MakeRule({"c", "d"}, "unreachable");
  unreachable.Locations[1].Location = (dir / "unplugged/drive/").string();
  unreachable.MaxRetries = 3;
  Put("c/f.txt", "x");
  EXPECT_EQ(RunAlone(1).Result, TRunResult::Failed);

  MakeRule({"e", "f"}, "stopped");
  Put("e/1.txt", "x");
  Put("e/2.txt", "x");
  service->SetLogListener([&](const TLog& entry) {
    if (entry.Title == "File Copy") service->SetSyncStopRequested(true);
  });
  outcome = RunAlone(2);
  service->SetLogListener({});
  EXPECT_EQ(outcome.Result, TRunResult::Stopped);
  EXPECT_EQ(outcome.Copied, 1);

  // The rule's own folder is taken by a file, so writing its state at the end throws.
  TSyncItem& broken = MakeRule({"g", "h"}, "broken");
  Put("g/f.txt", "x");
  const std::string ruleFolder = TRuleStore(*service).GetDirectory(broken);
  fs::remove_all(ruleFolder);
  testing::WriteFile(ruleFolder.substr(0, ruleFolder.size() - 1), "not a folder");
  outcome = RunAlone(3);
  EXPECT_EQ(outcome.Result, TRunResult::Error);
  EXPECT_EQ(outcome.Copied, 1);

  // Not due: nothing was tried, and the last outcome stays.
  service->SetQueue({0});
  service->SyncQueue();
  const TServiceSnapshot snapshot = service->Snapshot();
  ASSERT_EQ(snapshot.Rules.size(), 4u);
  EXPECT_EQ(snapshot.Rules[0].LastOutcome.Result, TRunResult::Completed);
  EXPECT_EQ(snapshot.Rules[0].LastOutcome.Deleted, 1);
  EXPECT_EQ(snapshot.Rules[1].LastOutcome.Result, TRunResult::Failed);
  EXPECT_EQ(snapshot.Rules[1].AttemptsRan, 1);
  EXPECT_EQ(snapshot.Rules[2].LastOutcome.Result, TRunResult::Stopped);
  EXPECT_EQ(snapshot.Rules[3].LastOutcome.Result, TRunResult::Error);
  EXPECT_EQ(snapshot.Rules[3].Name, "broken");
}

// A copy that cannot be written (here a file-size limit) is counted as failed; the run completes.
TEST_F(ServiceBoundary, FailedCopyIsCountedInACompletedRun) {
  MakeRule({"a", "b"});
  Put("a/big.bin", std::string(256 * 1024, 'n'));
  Put("a/small.txt", "fits");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{64 * 1024, 64 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    int code = 0;
    try {
      const TRunOutcome outcome = RunAlone(0);
      if (outcome.Result != TRunResult::Completed) code = 10;
      else if (outcome.Copied != 1) code = 11;
      else if (outcome.Failed != 1) code = 12;
    } catch (...) {
      code = 13;
    }
    _exit(code);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(ServiceBoundary, SnapshotsAndNewLogEntriesReadFromAnotherThreadDuringARun) {
  constexpr int Files = 120;
  MakeRule({"a", "b"});
  for (int i = 0; i < Files; ++i) Put("a/" + std::to_string(i % 4) + "/f" + std::to_string(i) + ".txt", "x");
  service->SetMaxLogSize(100000);
  std::atomic<bool> done{false};
  std::uint64_t lastSeen = service->LogSequence();
  int copiesSeen = 0;
  bool ordered = true;
  bool consistent = true;
  std::thread reader([&] {
    std::uint64_t generation = service->Changes().Generation();
    for (bool last = false; !last;) {
      last = done.load();
      const TServiceSnapshot snapshot = service->Snapshot();
      consistent = consistent && snapshot.Rules.size() == 1 && snapshot.Rules[0].LocationCount == 2 &&
                   snapshot.Status.CurrentFile <= snapshot.Status.TotalFiles &&
                   (!snapshot.SyncInProgress || snapshot.CurrentQueued < static_cast<int>(snapshot.Queue.size()));
      // Entries come newest first, each exactly once, without gaps.
      const std::vector<TLog> entries = service->LogSince(lastSeen);
      for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        ordered = ordered && it->Sequence == lastSeen + 1;
        lastSeen = it->Sequence;
        copiesSeen += it->Title == "File Copy";
      }
      if (!last) generation = service->Changes().WaitFor(generation, 20ms);
    }
  });
  const TRunOutcome outcome = RunAlone(0);
  done = true;
  reader.join();
  EXPECT_TRUE(consistent);
  EXPECT_TRUE(ordered);
  EXPECT_EQ(copiesSeen, Files);
  EXPECT_EQ(lastSeen, service->LogSequence());
  EXPECT_EQ(outcome.Copied, Files);
  const TServiceSnapshot after = service->Snapshot();
  EXPECT_NE(after.Rules[0].LastSyncDateTime, 0.0);
  EXPECT_FALSE(after.SyncInProgress);
  EXPECT_EQ(after.CurrentQueued, -1);
}

TEST_F(ServiceBoundary, RuleChangesAreRefusedWhileASyncRuns) {
  TSyncItem& waiting = MakeRule({"a", "b"}, "waiting");
  waiting.SyncSchedule = TSyncTime::Daily;  // never synced: due
  waiting.RequireConfirmation = true;
  const std::string id = TRuleStore(*service).GetIdentifier(waiting);
  TRuleStore(*service).SaveRule(waiting);
  TSyncItem added;
  added.Name = "added";
  added.AddLocation(Folder("c"), TFolderType::Directory, {});
  added.AddLocation(Folder("d"), TFolderType::Directory, {});

  service->SetQueue({0});
  std::thread run([&] { service->SyncQueue(); });
  ASSERT_TRUE(WaitUntil([&] { return service->Snapshot().ConfirmResult == TConfirmType::Waiting; }));
  using Result = TSyncService::TRuleChange::Result;
  EXPECT_EQ(service->AddRuleChecked(added).Outcome, Result::SyncRunning);
  TSyncItem edited = *service->RuleCopy(id);
  edited.Name = "edited";
  EXPECT_EQ(service->ReplaceRule(edited).Outcome, Result::SyncRunning);
  EXPECT_EQ(service->DeleteRuleChecked(id).Outcome, Result::SyncRunning);
  EXPECT_EQ(service->MoveRule(0, 0).Outcome, Result::SyncRunning);
  service->SetConfirmResult(TConfirmType::Canceled);
  run.join();
  ASSERT_EQ(service->RuleCount(), 1);
  EXPECT_EQ(service->Snapshot().Rules[0].Name, "waiting");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "data" / "Rules"), fs::directory_iterator()), 1);

  // With no run, each operation goes through and reaches the files.
  ASSERT_TRUE(service->AddRuleChecked(added));
  const std::string addedId = service->Snapshot().Rules[1].Identifier;
  EXPECT_TRUE(fs::exists(RuleFolder(addedId) / "rule.ini"));
  ASSERT_TRUE(service->MoveRule(1, 0));
  EXPECT_EQ(service->Snapshot().Rules[0].Name, "added");
  ASSERT_TRUE(service->ReplaceRule(edited));
  EXPECT_EQ(service->Snapshot().Rules[1].Name, "edited");
  EXPECT_EQ(TIniFile((RuleFolder(id) / "rule.ini").string()).ReadString("Detalies", "Name", ""), "edited");
  ASSERT_TRUE(service->DeleteRuleChecked(addedId));
  EXPECT_FALSE(fs::exists(RuleFolder(addedId)));
  EXPECT_EQ(service->RuleCount(), 1);
  EXPECT_EQ(service->DeleteRuleChecked("no-such-rule").Outcome, Result::NotFound);
  EXPECT_EQ(service->MoveRule(0, 5).Outcome, Result::NotFound);
  TSyncItem unknown = edited;
  unknown.Identifier = "no-such-rule";
  EXPECT_EQ(service->ReplaceRule(unknown).Outcome, Result::NotFound);
}

// A settings-only replace writes rule.ini alone and keeps the index a run renewed after the copy
// was taken; a full replace writes the locations too. The window's callback is never kept.
TEST_F(ServiceBoundary, ReplaceWithoutLocationChangesKeepsLocationsAndIndex) {
  TSyncItem& rule = MakeRule({"a", "b"}, "before");
  TRuleStore(*service).SaveRule(rule);
  const std::string id = rule.Identifier;
  TSyncItem edited = *service->RuleCopy(id);
  // A run after the copy was taken renews the index.
  service->Rules()[0].Locations[0].LastSyncSubFile = {Folder("a") + "new.txt"};
  service->Rules()[0].LastSyncDateTime = 46000.5;
  TRuleStore(*service).SaveRule(service->Rules()[0]);
  const std::string locationFile = testing::ReadFile(RuleFolder(id) / "location0.ini");

  int saved = 0;
  edited.Name = "after";
  edited.Locations.pop_back();  // ignored: the locations did not change
  edited.OnSaveItem = [&saved] { ++saved; };
  ASSERT_TRUE(service->ReplaceRule(edited, false));
  EXPECT_EQ(testing::ReadFile(RuleFolder(id) / "location0.ini"), locationFile);
  EXPECT_TRUE(fs::exists(RuleFolder(id) / "location1.ini"));
  const TSyncItem& kept = service->Rules()[0];
  EXPECT_EQ(kept.Name, "after");
  ASSERT_EQ(kept.LocationCount(), 2);
  EXPECT_EQ(kept.Locations[0].LastSyncSubFile, std::vector<std::string>{Folder("a") + "new.txt"});
  EXPECT_EQ(kept.LastSyncDateTime, 46000.5);
  EXPECT_FALSE(kept.OnSaveItem);
  EXPECT_EQ(TIniFile((RuleFolder(id) / "rule.ini").string()).ReadString("Detalies", "Name", ""), "after");

  edited.Locations[0].LastSyncSubFile = {"x", "y"};
  ASSERT_TRUE(service->ReplaceRule(edited, true));
  EXPECT_EQ(saved, 2);
  EXPECT_FALSE(fs::exists(RuleFolder(id) / "location1.ini"));
  EXPECT_EQ(service->Rules()[0].LocationCount(), 1);
  EXPECT_FALSE(service->Rules()[0].OnSaveItem);
}

// A run takes the rule's index instead of copying it. A copy taken meanwhile (an editor opened
// during the run) holds none; saved with its locations after the run, it keeps what the run left
// where a location stayed, and no index where it moved.
TEST_F(ServiceBoundary, IndexCopiedDuringARunIsTheOneTheRunLeaves) {
  TSyncItem& rule = MakeRule({"a", "b"}, "lent");
  rule.SyncSchedule = TSyncTime::Daily;  // never synced: due
  rule.RequireConfirmation = true;
  const std::string id = TRuleStore(*service).GetIdentifier(rule);
  TRuleStore(*service).SaveRule(rule);
  Put("a/old.txt", "old");

  service->SetQueue({0});
  std::thread run([&] { service->SyncQueue(); });
  ASSERT_TRUE(WaitUntil([&] { return service->Snapshot().ConfirmResult == TConfirmType::Waiting; }));
  TSyncItem copy = *service->RuleCopy(id);
  ASSERT_EQ(copy.LocationCount(), 2);
  EXPECT_TRUE(copy.Locations[0].IndexLent);
  service->SetConfirmResult(TConfirmType::Confirmed);
  run.join();
  const auto expected = std::vector<std::string>{Folder("a") + "old.txt"};
  ASSERT_EQ(service->Rules()[0].Locations[0].LastSyncSubFile, expected);
  EXPECT_FALSE(service->Rules()[0].Locations[0].IndexLent);

  TSyncItem moved = copy;
  copy.Name = "edited";
  ASSERT_TRUE(service->ReplaceRule(copy, true));
  EXPECT_EQ(service->Rules()[0].Locations[0].LastSyncSubFile, expected);
  EXPECT_EQ(service->Rules()[0].Locations[1].LastSyncSubFile,
            std::vector<std::string>{Folder("b") + "old.txt"});
  EXPECT_FALSE(service->Rules()[0].Locations[0].IndexLent);
  EXPECT_NE(testing::ReadFile(RuleFolder(id) / "location0.ini").find("old.txt"), std::string::npos);

  moved.Locations[1].Location = Folder("c");
  ASSERT_TRUE(service->ReplaceRule(moved, true));
  EXPECT_EQ(service->Rules()[0].Locations[0].LastSyncSubFile, expected);
  EXPECT_FALSE(service->Rules()[0].Locations[1].LastSyncLoaded);
  EXPECT_TRUE(service->Rules()[0].Locations[1].LastSyncSubFile.empty());
}

TEST_F(ServiceBoundary, WatcherWakesOnALogEntryAndTimesOutWithoutOne) {
  TChangeNotifier& changes = service->Changes();
  const std::uint64_t seen = changes.Generation();
  EXPECT_EQ(changes.WaitFor(seen, 30ms), seen);
  const std::uint64_t before = service->LogSequence();
  std::thread writer([&] { service->AddLog("Something", "happened", TLogMode::Information); });
  const std::uint64_t woken = changes.WaitFor(seen, 60s);  // returns with the entry, long before
  writer.join();
  EXPECT_NE(woken, seen);
  const std::vector<TLog> entries = service->LogSince(before);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Title, "Something");
  // A change made before the wait begins is not missed.
  const std::uint64_t now = changes.Generation();
  service->AddLog("Another", "entry", TLogMode::Information);
  EXPECT_NE(changes.WaitFor(now, 60s), now);
}

// The queue and mode a window asks for reach the sync thread together, and only when it starts
// that run.
TEST_F(ServiceBoundary, CustomQueueIsHandedToTheSyncThread) {
  auto gated = std::make_shared<testing::ManualClock>(Start);
  service->SetClock(gated);
  MakeRule({"a", "b"}, "first");   // manual schedule: runs only when forced
  MakeRule({"c", "d"}, "second");
  Put("a/f.txt", "x");
  Put("c/g.txt", "y");
  TSyncTimer timer(*service);
  timer.Start();
  gated->Step(100ms);
  timer.ImmediateQueue({1}, TSyncMode::Force);
  EXPECT_TRUE(service->Snapshot().Queue.empty());  // kept aside until the run starts
  EXPECT_TRUE(gated->AdvanceUntil([&] { return service->LastOutcome(1).Result == TRunResult::Completed; }));
  EXPECT_TRUE(Has("d/g.txt"));
  EXPECT_FALSE(Has("b/f.txt"));
  EXPECT_EQ(service->Snapshot().Queue, std::vector<int>{1});
  timer.Pause();
  EXPECT_TRUE(service->Snapshot().Paused);
  timer.Terminate();
  gated->Release();
  timer.WaitFor();
}

}  // namespace
}  // namespace orvel
