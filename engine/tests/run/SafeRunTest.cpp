// Runs that must not lose a user's edits: deletions against changed copies, files changed while
// the run works, unreadable files and write-only backups.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <stdexcept>

#include "engine/run/RunHooks.h"
#include "engine/tests/SyncFixture.h"

namespace orvel {
namespace {

class SafeRun : public testing::SyncFixture {
protected:
  ~SafeRun() override { RunHooks() = {}; }

  // Later than any scan of this test, without waiting for the clock.
  void MarkEditedNow(const std::string& path) { SetMTime(path, static_cast<int>(std::time(nullptr)) + 3600); }
  // Just after the last completed run began its scan: changed since that sync, and older than
  // the next run's scan.
  void MarkEditedAfterLastSync(const std::string& path, const TSyncItem& rule, int ms = 1) {
    ASSERT_NE(rule.LastScanMs, 0);
    std::filesystem::last_write_time(
        dir / path, std::filesystem::file_time_type::clock::from_sys(std::chrono::sys_time<std::chrono::milliseconds>(
                        std::chrono::milliseconds(rule.LastScanMs + ms))));
  }

  // Through the queue, which keeps the outcome record.
  TRunOutcome RunQueued(int index) {
    service->ClearLogs();
    service->SetQueue({index});
    service->SetSyncMode(TSyncMode::Force);
    service->SyncQueue();
    return service->LastOutcome(index);
  }

  std::vector<TLog> LogOldestFirst() const {
    auto log = service->Log();
    return {log.rbegin(), log.rend()};
  }
};

TEST_F(SafeRun, DeletionIsNotCarriedToACopyEditedSinceTheLastSync) {
  TSyncItem& rule = MakeRule({"a", "b"});
  Put("a/report.txt", "draft");
  Put("a/other.txt", "keeps the location from looking emptied");
  Sync(rule);
  ASSERT_EQ(Get("b/report.txt"), "draft");
  std::filesystem::remove(dir / "a/report.txt");
  Put("b/report.txt", "final version");
  MarkEditedAfterLastSync("b/report.txt", rule);
  const auto log = Sync(rule);
  EXPECT_EQ(Get("b/report.txt"), "final version");
  EXPECT_EQ(Get("a/report.txt"), "final version");
  EXPECT_EQ(Count(log, "Deleted File"), 0);
  const TLog* kept = Find(log, "Deletion not carried over");
  ASSERT_NE(kept, nullptr);
  EXPECT_NE(kept->Text.find(Folder("b") + "report.txt"), std::string::npos) << kept->Text;
  EXPECT_EQ(kept->Mode, TLogMode::Warning);
  EXPECT_EQ(Count(log, "Sync Success!"), 1);

  // The next deletion of the now synced file is carried over as usual.
  std::filesystem::remove(dir / "a/report.txt");
  Sync(rule);
  EXPECT_FALSE(Has("b/report.txt"));
}

TEST_F(SafeRun, DeletedFolderKeepsFilesNeverSyncedOrChanged) {
  TSyncItem& rule = MakeRule({"a", "b"});
  Put("a/project/old.txt", "synced");
  Put("a/project/edited.txt", "synced");
  Put("a/other.txt", "keeps the location from looking emptied");
  Sync(rule);
  std::filesystem::remove_all(dir / "a/project");
  Put("b/project/new.txt", "never synced");
  Put("b/project/edited.txt", "changed at b");
  MarkEditedNow("b/project/edited.txt");
  const auto log = Sync(rule);
  EXPECT_EQ(Count(log, "Deleted Directory"), 0);
  EXPECT_FALSE(Has("b/project/old.txt"));  // unchanged: the deletion reaches it
  EXPECT_EQ(Get("b/project/new.txt"), "never synced");
  EXPECT_EQ(Get("a/project/new.txt"), "never synced");
  EXPECT_EQ(Get("a/project/edited.txt"), "changed at b");
  EXPECT_GE(Count(log, "Deletion not carried over"), 2);  // the folder, then the edited file
}

TEST_F(SafeRun, DeletionAtAWriteOnlyLocationIsGivenBack) {
  TSyncItem& rule = MakeRule({"a", "b"});
  rule.Locations[1].LocationMode = TLocationMode::OnlyWriteTo;
  Put("a/photo.jpg", "original");
  Put("a/sub/clip.mp4", "original clip");
  Put("a/other.txt", "keeps the location from looking emptied");
  Sync(rule);
  ASSERT_TRUE(Has("b/photo.jpg") && Has("b/sub/clip.mp4"));
  std::filesystem::remove(dir / "b/photo.jpg");
  std::filesystem::remove_all(dir / "b/sub");
  const auto log = Sync(rule);
  EXPECT_EQ(Get("a/photo.jpg"), "original");
  EXPECT_EQ(Get("a/sub/clip.mp4"), "original clip");
  EXPECT_EQ(Get("b/photo.jpg"), "original");
  EXPECT_EQ(Get("b/sub/clip.mp4"), "original clip");
  EXPECT_EQ(Count(log, "Deleted File") + Count(log, "Deleted Directory"), 0);
}

// One file that cannot be read, at the newest copy or at the older copy it would replace, skips
// only itself.
TEST_F(SafeRun, UnreadableFileSkipsOnlyItselfAndCountsAsFailed) {
  for (const bool atTarget : {false, true}) {
    SCOPED_TRACE(atTarget ? "the copy to be replaced" : "the newest copy");
    const std::string a = atTarget ? "a2/" : "a1/", b = atTarget ? "b2/" : "b1/";
    service->SetRules({});
    MakeRule({a.substr(0, 2), b.substr(0, 2)});
    for (const char* name : {"1.txt", "2.txt", "3.txt", "4.txt"}) {
      Put(a + name, name);
      if (!atTarget) continue;
      Put(b + name, "old");
      SetMTime(b + name, 1600000000);
    }
    // The first file the run reaches at that side cannot be read, whatever order the folder lists them in.
    std::string unreadable;
    RunHooks().BeforeHash = [&](const std::string& path) {
      if (path.find("/" + (atTarget ? b : a)) == std::string::npos) return;
      if (unreadable.empty()) unreadable = path.substr(path.rfind('/') + 1);
      if (path.ends_with("/" + unreadable)) throw std::runtime_error("Permission denied");
    };
    const TRunOutcome outcome = RunQueued(0);
    RunHooks() = {};
    ASSERT_FALSE(unreadable.empty());
    for (const char* name : {"1.txt", "2.txt", "3.txt", "4.txt"})
      if (name != unreadable)
        EXPECT_EQ(Get(b + name), name);
      else if (atTarget)
        EXPECT_EQ(Get(b + name), "old");
      else
        EXPECT_FALSE(Has(b + name));
    const auto log = LogOldestFirst();
    EXPECT_EQ(Count(log, "File hash calculation failed!"), 1);
    EXPECT_EQ(outcome.Result, TRunResult::Completed);
    EXPECT_EQ(outcome.Copied, 3);
    EXPECT_EQ(outcome.Failed, 1);
  }
}

// A user saves a file at the moment the run acts on it: the save is kept, the item fails, and the
// next run decides again.
TEST_F(SafeRun, FileSavedJustBeforeTheRunActsOnItIsKept) {
  struct Case {
    const char* name;
    bool deletion;
  };
  for (const Case& c : {Case{"replace", false}, Case{"delete", true}}) {
    SCOPED_TRACE(c.name);
    const std::string a = std::string(c.name) + "-a", b = std::string(c.name) + "-b";
    TSyncItem& rule = MakeRule({a, b}, c.name);
    const int index = static_cast<int>(service->Rules().size()) - 1;
    Put(a + "/doc.txt", "v1");
    Put(a + "/other.txt", "keeps the location from looking emptied");
    SetMTime(a + "/doc.txt", 1700000000);
    Sync(rule);
    if (c.deletion) {
      std::filesystem::remove(dir / a / "doc.txt");
    } else {
      Put(a + "/doc.txt", "v2");
      SetMTime(a + "/doc.txt", 1700000100);
    }
    const std::string target = Folder(b) + "doc.txt";
    auto save = [&](const std::string& path) {
      if (path != target) return;
      Put(b + "/doc.txt", "saved by the user");
      MarkEditedNow(b + "/doc.txt");
    };
    (c.deletion ? RunHooks().BeforeDelete : RunHooks().BeforeReplace) = save;
    const TRunOutcome outcome = RunQueued(index);
    RunHooks() = {};
    EXPECT_EQ(Get(b + "/doc.txt"), "saved by the user");
    const auto log = LogOldestFirst();
    const TLog* changed = Find(log, "File changed during the sync");
    ASSERT_NE(changed, nullptr);
    EXPECT_NE(changed->Text.find(target), std::string::npos) << changed->Text;
    EXPECT_EQ(outcome.Failed, 1);
    EXPECT_EQ(Count(log, "File Copy"), 0);
    EXPECT_EQ(Count(log, "Deleted File"), 0);

    // Decided again: the saved copy is the newest and reaches the other location.
    Sync(service->Rules()[static_cast<std::size_t>(index)]);
    EXPECT_EQ(Get(a + "/doc.txt"), "saved by the user");
  }
}

// The same save made by a tool that puts the old date back: only the change time tells, and the
// deletion is still not carried over.
TEST_F(SafeRun, FileSavedWithItsOldDateJustBeforeItsDeletionIsKept) {
  TSyncItem& rule = MakeRule({"a", "b"});
  Put("a/doc.txt", "version 1");
  Put("a/other.txt", "keeps the location from looking emptied");
  SetMTime("a/doc.txt", 1700000000);
  Sync(rule);
  std::filesystem::remove(dir / "a/doc.txt");
  // The save lands in a later clock tick than the copy the last run made.
  WaitForNextSecond();
  const std::string target = Folder("b") + "doc.txt";
  RunHooks().BeforeDelete = [&](const std::string& path) {
    if (path != target) return;
    Put("b/doc.txt", "version 2");
    SetMTime("b/doc.txt", 1700000000);
  };
  const auto log = Sync(rule);
  RunHooks() = {};
  EXPECT_EQ(Get("b/doc.txt"), "version 2");
  EXPECT_EQ(Count(log, "Deleted File"), 0);
  const TLog* changed = Find(log, "File changed during the sync");
  ASSERT_NE(changed, nullptr);
  EXPECT_NE(changed->Text.find(target), std::string::npos) << changed->Text;
}

TEST_F(SafeRun, MassDeletionWaitsForTheUser) {
  struct Case {
    const char* name;
    int kept, removed, share;
    bool held;
    std::string removedFrom = "/docs/";  // "/": the location's own folder
  };
  for (const Case& c : {Case{"most-gone", 5, 15, 50, true}, Case{"guard-off", 5, 15, 0, false},
                        Case{"ten-or-fewer", 2, 10, 50, false}, Case{"under-the-share", 25, 15, 50, false},
                        Case{"top-level", 5, 15, 50, true, "/"}}) {
    SCOPED_TRACE(c.name);
    const std::string a = std::string(c.name) + "-a", b = std::string(c.name) + "-b";
    TSyncItem& rule = MakeRule({a, b}, c.name);
    const int index = static_cast<int>(service->Rules().size()) - 1;
    service->SetMassDeleteShare(c.share);
    for (int n = 0; n < c.kept; ++n) Put(a + "/keep" + std::to_string(n) + ".txt", "k");
    for (int n = 0; n < c.removed; ++n) Put(a + c.removedFrom + "doc" + std::to_string(n) + ".txt", "d");
    Sync(rule);
    ASSERT_TRUE(Has(b + c.removedFrom + "doc0.txt"));
    // The folder is still there but its files are gone, as when a mount under it went away.
    for (int n = 0; n < c.removed; ++n)
      std::filesystem::remove(dir / (a + c.removedFrom + "doc" + std::to_string(n) + ".txt"));
    TRunOutcome outcome = RunQueued(index);
    const auto log = LogOldestFirst();
    EXPECT_EQ(Has(b + c.removedFrom + "doc0.txt"), c.held);
    EXPECT_EQ(service->Snapshot().Rules[static_cast<std::size_t>(index)].MassDeletionHeld, c.held);
    if (!c.held) {
      EXPECT_EQ(outcome.Result, TRunResult::Completed);
      EXPECT_EQ(Count(log, "Too many deletions"), 0);
      continue;
    }
    EXPECT_EQ(outcome.Result, TRunResult::Failed);
    EXPECT_EQ(Count(log, "Deleted File"), 0);
    const TLog* error = Find(log, "Too many deletions");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->Mode, TLogMode::Error);
    EXPECT_NE(error->Text.find("would delete 15 of the 20 files at \"" + Folder(b) + "\""), std::string::npos)
        << error->Text;
    const TRuleSummary held = service->Snapshot().Rules[static_cast<std::size_t>(index)];
    EXPECT_EQ(held.MassDeletionCount, 15);
    EXPECT_EQ(held.MassDeletionLocation, Folder(b));
    // Confirmed by the user: the deletions go ahead.
    service->SetAllowMassDelete(true);
    outcome = RunQueued(index);
    service->SetAllowMassDelete(false);
    EXPECT_EQ(outcome.Result, TRunResult::Completed);
    EXPECT_FALSE(Has(b + c.removedFrom + "doc0.txt"));
    EXPECT_FALSE(service->Snapshot().Rules[static_cast<std::size_t>(index)].MassDeletionHeld);
  }
}

TEST_F(SafeRun, ConfirmedMassDeletionCoversOneRunOnly) {
  TSyncItem& rule = MakeRule({"a", "b"});
  const std::string identifier = "held-rule";
  rule.Identifier = identifier;
  auto putAll = [&](int from, int to) {
    for (int n = from; n < to; ++n) Put("a/doc" + std::to_string(n) + ".txt", "d");
  };
  auto removeAll = [&](int from, int to) {
    for (int n = from; n < to; ++n) std::filesystem::remove(dir / ("a/doc" + std::to_string(n) + ".txt"));
  };
  Put("a/keep.txt", "k");
  putAll(0, 15);
  Sync(rule);
  removeAll(0, 15);
  RunQueued(0);
  ASSERT_TRUE(service->Snapshot().Rules[0].MassDeletionHeld);
  ASSERT_TRUE(Has("b/doc0.txt"));

  // A yes given before the rule was edited does not carry over to the edited rule.
  ASSERT_TRUE(service->AllowMassDeletionOnce(identifier));
  ASSERT_TRUE(service->ReplaceRule(*service->RuleCopy(identifier), false));
  EXPECT_EQ(RunQueued(0).Result, TRunResult::Failed);
  EXPECT_TRUE(Has("b/doc0.txt"));

  // An unknown rule is refused; the held one runs once with its deletions.
  EXPECT_EQ(service->AllowMassDeletionOnce("no-such-rule").Outcome, TSyncService::TRuleChange::Result::NotFound);
  ASSERT_TRUE(service->AllowMassDeletionOnce(identifier));
  EXPECT_EQ(RunQueued(0).Result, TRunResult::Completed);
  EXPECT_FALSE(Has("b/doc0.txt"));
  TRuleSummary after = service->Snapshot().Rules[0];
  EXPECT_FALSE(after.MassDeletionHeld);
  EXPECT_EQ(after.MassDeletionCount, 0);
  EXPECT_EQ(after.MassDeletionLocation, "");

  // The next mass deletion waits again: the confirmation did not outlive its run.
  putAll(20, 40);
  RunQueued(0);
  removeAll(20, 40);
  EXPECT_EQ(RunQueued(0).Result, TRunResult::Failed);
  EXPECT_TRUE(Has("b/doc20.txt"));
  EXPECT_TRUE(service->Snapshot().Rules[0].MassDeletionHeld);
}

TEST_F(SafeRun, PreviewListsThePlanAndChangesNothing) {
  TSyncItem& rule = MakeRule({"a", "b"});
  Put("a/gone.txt", "old");
  Put("a/changed.txt", "v1");
  SetMTime("a/changed.txt", 1700000000);
  Put("a/other.txt", "keeps the location from looking emptied");
  Sync(rule);
  std::filesystem::remove(dir / "a/gone.txt");
  Put("a/changed.txt", "v2");
  SetMTime("a/changed.txt", 1700000100);
  Put("a/new/inner.txt", "new");
  Put("a/new/deeper/inner2.txt", "new");
  const auto indexBefore = rule.Locations[1].LastSyncSubFile;
  const TDateTime dateBefore = rule.LastSyncDateTime;
  const std::int64_t scanBefore = rule.LastScanMs;

  service->SetDryRun(true);
  const auto log = Sync(rule);
  service->SetDryRun(false);
  EXPECT_EQ(Get("b/gone.txt"), "old");
  EXPECT_EQ(Get("b/changed.txt"), "v1");
  EXPECT_FALSE(Has("b/new"));
  EXPECT_EQ(rule.Locations[1].LastSyncSubFile, indexBefore);
  EXPECT_EQ(rule.LastSyncDateTime, dateBefore);
  EXPECT_EQ(rule.LastScanMs, scanBefore);
  EXPECT_EQ(Count(log, "Sync Success!"), 0);
  EXPECT_EQ(Count(log, "File Copy") + Count(log, "Deleted File"), 0);
  auto has = [&](const std::string& title, const std::string& text) {
    for (const auto& entry : log)
      if (entry.Title == title && entry.Text.find(text) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(has("Would delete file", Folder("b") + "gone.txt"));
  EXPECT_TRUE(has("Would copy", "\"" + Folder("a") + "changed.txt\" to \"" + Folder("b") + "changed.txt\" (newer copy)"));
  EXPECT_TRUE(has("Would create folder", Folder("b") + "new/"));
  EXPECT_TRUE(has("Would copy", Folder("b") + "new/inner.txt\" (missing there)"));
  // A folder inside a new folder is planned too, not taken for a location that went away.
  EXPECT_TRUE(has("Would create folder", Folder("b") + "new/deeper/"));
  EXPECT_TRUE(has("Would copy", Folder("b") + "new/deeper/inner2.txt\" (missing there)"));
  for (const auto& entry : log) EXPECT_NE(entry.Mode, TLogMode::Error) << entry.Title << ": " << entry.Text;
  EXPECT_EQ(Count(log, "Device location is not connected. Sync aborted."), 0);
  EXPECT_EQ(Count(log, "Preview complete"), 1);

  // The real run then does what the preview showed.
  Sync(rule);
  EXPECT_FALSE(Has("b/gone.txt"));
  EXPECT_EQ(Get("b/changed.txt"), "v2");
  EXPECT_EQ(Get("b/new/inner.txt"), "new");
  EXPECT_EQ(Get("b/new/deeper/inner2.txt"), "new");
}

TEST_F(SafeRun, BothChangedKeepsTheOlderEditInTheTrash) {
  TSyncItem& rule = MakeRule({"a", "b"});
  Put("a/plan.txt", "v1");
  Put("a/other.txt", "keeps the location from looking emptied");
  SetMTime("a/plan.txt", 1700000000);
  Sync(rule);
  Put("a/plan.txt", "edited at a, later");
  MarkEditedAfterLastSync("a/plan.txt", rule, 2);
  Put("b/plan.txt", "edited at b");
  MarkEditedAfterLastSync("b/plan.txt", rule, 1);
  const auto log = Sync(rule);
  EXPECT_EQ(Get("b/plan.txt"), "edited at a, later");
  const std::filesystem::path trash = std::filesystem::path(getenv("XDG_DATA_HOME")) / "Trash/files";
  EXPECT_EQ(testing::ReadFile(trash / "plan.txt"), "edited at b");
  const TLog* warning = Find(log, "Both copies changed");
  ASSERT_NE(warning, nullptr);
  EXPECT_EQ(warning->Mode, TLogMode::Warning);
  EXPECT_NE(warning->Text.find(Folder("a") + "plan.txt"), std::string::npos) << warning->Text;
  EXPECT_NE(warning->Text.find(Folder("b") + "plan.txt"), std::string::npos) << warning->Text;

  // Changed at one place only: replaced as before, nothing more in the trash.
  Put("a/plan.txt", "third");
  MarkEditedAfterLastSync("a/plan.txt", rule);
  EXPECT_EQ(Count(Sync(rule), "Both copies changed"), 0);
  EXPECT_EQ(Get("b/plan.txt"), "third");
}

TEST_F(SafeRun, StoppedRunLeavesAnIndexThatMatchesWhatItDid) {
  TSyncItem& rule = MakeRule({"a", "b"});
  Put("a/report.txt", "old report");
  Put("a/other.txt", "keeps the location from looking emptied");
  Sync(rule);
  std::filesystem::remove(dir / "a/report.txt");
  Put("a/added.txt", "added");
  service->SetLogListener([&](const TLog& entry) {
    if (entry.Title == "Deleted File") service->SetSyncStopRequested(true);
  });
  auto log = Sync(rule);
  service->SetLogListener({});
  service->SetSyncStopRequested(false);
  ASSERT_EQ(Count(log, "Sync was stopped"), 1);
  ASSERT_FALSE(Has("b/report.txt"));
  for (const auto& location : rule.Locations)
    for (const auto& entry : location.LastSyncSubFile) EXPECT_EQ(entry.find("report.txt"), std::string::npos) << entry;

  // A new file of that name is new, not "deleted at b".
  Put("a/report.txt", "new report");
  log = Sync(rule);
  EXPECT_EQ(Get("a/report.txt"), "new report");
  EXPECT_EQ(Get("b/report.txt"), "new report");
  EXPECT_EQ(Count(log, "Deletion not carried over"), 0);
}

}  // namespace
}  // namespace orvel
