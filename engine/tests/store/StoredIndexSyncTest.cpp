// Runs whose file map goes through the files on disk between them, as after a restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "engine/location/LocationAccess.h"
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

// A completed run keeps the index it loaded only when the trees hold just what it lists; after
// any run the index must be what walking the trees gives, however the trees changed.
TEST_F(StoredIndexSync, IndexAfterARunIsWhatTheTreesHold) {
  namespace fs = std::filesystem;
  struct Case {
    const char* what;
    void (*change)(const fs::path& root);
    void (*before)(const fs::path& root) = nullptr;  // before the first run
  } const cases[] = {
      {"nothing changed", [](const fs::path&) {}},
      {"an empty folder made at one location", [](const fs::path& root) { fs::create_directory(root / "a/new"); }},
      {"an empty folder made deep down", [](const fs::path& root) { fs::create_directory(root / "a/sub/deep/new"); }},
      {"a file added", [](const fs::path& root) { testing::WriteFile(root / "a/sub/added.txt", "added"); }},
      {"a folder removed everywhere", [](const fs::path& root) {
         fs::remove_all(root / "a/sub/deep");
         fs::remove_all(root / "b/sub/deep");
       }},
      {"the same file added everywhere", [](const fs::path& root) {
         testing::WriteFile(root / "a/sub/twin.txt", "twin");
         testing::WriteFile(root / "b/sub/twin.txt", "twin");
       }},
      {"a file removed everywhere", [](const fs::path& root) {
         fs::remove(root / "a/x.txt");
         fs::remove(root / "b/x.txt");
       }},
      // A folder that is a link at the other location is never synced, so never met: its
      // files must still reach the index.
      {"a file added below a folder that is a link elsewhere",
       [](const fs::path& root) { testing::WriteFile(root / "a/sub/added.txt", "added"); },
       [](const fs::path& root) {
         fs::create_directories(root / "elsewhere");
         fs::create_directories(root / "b");
         fs::create_directory_symlink(root / "elsewhere", root / "b/sub");
       }},
  };
  const auto sorted = [](std::vector<std::string> list) {
    std::sort(list.begin(), list.end());
    return list;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir / "a");
    fs::remove_all(dir / "b");
    service->SetRules({});
    fs::remove_all(dir / "elsewhere");
    if (c.before) c.before(dir.path());
    TSyncItem* rule = &MakeRule({"a", "b"});
    Put("a/x.txt", "x");
    Put("a/sub/y.txt", "y");
    Put("a/sub/deep/z.txt", "z");
    Sync(*rule);
    rule = &Reloaded(*rule);
    c.change(dir.path());
    Sync(*rule);
    rule = &Reloaded(*rule);
    for (const TSyncFolder& location : rule->Locations) {
      TSyncFolder walked;
      walked.Location = location.Location;
      TLocationAccess::InitiateSync(walked, *service, {}, {});
      EXPECT_EQ(sorted(location.LastSyncSubFile), sorted(walked.LastSyncSubFile)) << location.Location;
      EXPECT_EQ(sorted(location.LastSyncSubDirectory), sorted(walked.LastSyncSubDirectory)) << location.Location;
    }
  }
}

}  // namespace
}  // namespace orvel
