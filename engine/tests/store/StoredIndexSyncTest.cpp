// Runs whose file map goes through the files on disk between them, as after a restart.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "engine/run/RuleRun.h"
#include "engine/store/RuleStore.h"
#include "engine/tests/SyncFixture.h"
#include "util/AtomicFile.h"
#include "util/DateTime.h"
#include "util/Ini.h"

namespace orvel {
namespace {

class StoredIndexSync : public testing::SyncFixture {
protected:
  // The rule as the program finds it after a restart: settings and file map read from disk.
  TSyncItem& Reloaded(TSyncItem& rule) {
    TSyncItem loaded;
    loaded.Identifier = rule.Identifier;
    TRuleStore(*service).LoadRule(loaded);
    service->SetRules({});
    service->AddRule(loaded);
    return service->Rules().back();
  }
};

// "notes.txt " (trailing blank) was stored as "notes.txt"; a later, unrelated "notes.txt" at
// one location then looked deleted at the other and was deleted.
TEST_F(StoredIndexSync, NamesWithBlanksOrLineBreaksSyncLikeAnyOther) {
  for (const std::string name : {"notes.txt ", " notes.txt", "notes\n.txt"}) {
    SCOPED_TRACE(name);
    std::filesystem::remove_all(dir / "a");
    std::filesystem::remove_all(dir / "b");
    service->SetRules({});
    TSyncItem* rule = &MakeRule({"a", "b"});
    Put("a/" + name, "odd name");
    Sync(*rule);
    ASSERT_EQ(Get("b/" + name), "odd name");

    rule = &Reloaded(*rule);
    Put("b/notes.txt", "unrelated");
    Sync(*rule);
    EXPECT_EQ(Get("b/notes.txt"), "unrelated");
    EXPECT_EQ(Get("a/notes.txt"), "unrelated");
    EXPECT_EQ(Get("a/" + name), "odd name");

    // And a real deletion of the odd name still carries over.
    rule = &Reloaded(*rule);
    std::filesystem::remove(dir / "a" / name);
    Sync(*rule);
    EXPECT_FALSE(Has("b/" + name));
    EXPECT_TRUE(Has("b/notes.txt"));
  }
}

// A full disk while the file map is written must not leave the rule looking synced: "Last Sync"
// is written only after every index file.
TEST_F(StoredIndexSync, FailedIndexWriteLeavesLastSyncAlone) {
  TSyncItem& rule = MakeRule({"a", "b"});
  Put("a/report.txt", "numbers");
  Sync(rule);
  rule.LastSyncDateTime = EncodeDateTime({2020, 1, 2, 3, 4, 5});
  TRuleStore(*service).SaveLastSync(rule);
  const std::string ruleIni = (RuleFolder(rule.Identifier) / "rule.ini").string();
  const std::string lastSync = TIniFile(ruleIni).ReadString("Info", "Last Sync", "");
  ASSERT_FALSE(lastSync.empty());
  const std::string index1 = testing::ReadFile(RuleFolder(rule.Identifier) / "location1.ini");

  Put("a/second.txt", "more");
  SetWriteFaultForTesting([](const std::string& path) { return path.ends_with("location1.ini") ? ENOSPC : 0; });
  EXPECT_THROW(TRuleRun(*service).Syncronise(rule), std::runtime_error);
  SetWriteFaultForTesting({});
  EXPECT_EQ(TIniFile(ruleIni).ReadString("Info", "Last Sync", ""), lastSync);
  EXPECT_EQ(testing::ReadFile(RuleFolder(rule.Identifier) / "location1.ini"), index1);
  EXPECT_EQ(Get("b/second.txt"), "more");
}

}  // namespace
}  // namespace orvel
