// The three answers to a rule held for too many deletions, on real folders.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/store/RuleStore.h"
#include "engine/tests/SyncFixture.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;

class MassDeletionChoice : public testing::SyncFixture {
protected:
  MassDeletionChoice() { service->SetHistoryFolder((dir / "history").string()); }

  // A synced rule over a and b with 20 files in a/docs and 4 at the top, then docs removed by hand
  // from `from`; the next run holds the rule.
  std::string HeldRule(const std::string& from) {
    TSyncItem& rule = MakeRule({"a", "b"}, "Docs mirror");
    for (int i = 0; i < 20; ++i) Put("a/docs/doc" + std::to_string(i) + ".txt", "doc " + std::to_string(i));
    for (int i = 0; i < 4; ++i) Put("a/top" + std::to_string(i) + ".txt", "top");
    const std::string identifier = rule.Identifier;
    TRuleStore(*service).SaveRule(rule);
    EXPECT_EQ(Run().Result, TRunResult::Completed);
    EXPECT_TRUE(Has("b/docs/doc0.txt"));
    fs::remove_all(dir / from / "docs");
    EXPECT_EQ(Run().Result, TRunResult::Failed);
    const TRuleSummary held = service->Snapshot().Rules[0];
    EXPECT_TRUE(held.MassDeletionHeld);
    EXPECT_EQ(held.MassDeletionLocation, Folder(from == "a" ? "b" : "a"));  // where it would delete
    return identifier;
  }

  TRunOutcome Run() {
    service->SetQueue({0});
    service->SetSyncMode(TSyncMode::Force);
    service->SyncQueue();
    return service->LastOutcome(0);
  }

  int Files(const std::string& folder) const {
    int count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir / folder)) count += entry.is_regular_file();
    return count;
  }
};

TEST_F(MassDeletionChoice, RestoreBringsTheFilesBackAndDeletesNothing) {
  for (const std::string from : {"a", "b"}) {
    SCOPED_TRACE(from);
    service->SetRules({});
    fs::remove_all(dir / "a");
    fs::remove_all(dir / "b");
    const std::string identifier = HeldRule(from);
    const std::string other = from == "a" ? "b" : "a";

    ASSERT_TRUE(service->RestoreMissing(identifier));
    const TRuleSummary cleared = service->Snapshot().Rules[0];
    EXPECT_FALSE(cleared.MassDeletionHeld);
    EXPECT_EQ(cleared.MassDeletionCount, 0);
    // Written through the store: a restart reads the index without the missing files.
    TSyncItem stored;
    stored.Identifier = identifier;
    TRuleStore(*service).LoadRule(stored);
    for (const auto& entry : stored.Locations[from == "a" ? 0 : 1].LastSyncSubFile)
      EXPECT_EQ(entry.find("/docs/"), std::string::npos) << entry;
    EXPECT_EQ(stored.Locations[from == "a" ? 1 : 0].LastSyncSubFile.size(), 24u);

    const TRunOutcome outcome = Run();
    EXPECT_EQ(outcome.Result, TRunResult::Completed);
    EXPECT_EQ(outcome.Deleted, 0);
    EXPECT_EQ(outcome.Copied, 20);
    EXPECT_EQ(Files(from), 24);
    EXPECT_EQ(Files(other), 24);
    EXPECT_EQ(Get(from + "/docs/doc7.txt"), "doc 7");
    EXPECT_FALSE(service->Snapshot().Rules[0].MassDeletionHeld);
  }
}

TEST_F(MassDeletionChoice, DeleteEverywhereAndDecideLater) {
  const std::string identifier = HeldRule("a");
  // Later: nothing was decided, the next run holds again and deletes nothing.
  EXPECT_EQ(Run().Result, TRunResult::Failed);
  EXPECT_TRUE(service->Snapshot().Rules[0].MassDeletionHeld);
  EXPECT_EQ(Files("b"), 24);
  // Everywhere: the deletions go ahead.
  ASSERT_TRUE(service->AllowMassDeletionOnce(identifier));
  EXPECT_EQ(Run().Result, TRunResult::Completed);
  EXPECT_EQ(Files("b"), 4);
  EXPECT_FALSE(service->Snapshot().Rules[0].MassDeletionHeld);
}

TEST_F(MassDeletionChoice, RefusedWhileASyncRunsOrForAnUnknownRule) {
  const std::string identifier = HeldRule("a");
  EXPECT_EQ(service->RestoreMissing("no-such-rule").Outcome, TSyncService::TRuleChange::Result::NotFound);
  service->SetSyncInProgress(true);
  EXPECT_EQ(service->RestoreMissing(identifier).Outcome, TSyncService::TRuleChange::Result::SyncRunning);
  service->SetSyncInProgress(false);
  EXPECT_TRUE(service->Snapshot().Rules[0].MassDeletionHeld);
}

}  // namespace
}  // namespace orvel
