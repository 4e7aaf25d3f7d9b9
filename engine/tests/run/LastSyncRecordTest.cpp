// A copy counts as changed since the last completed sync when any fact the sync recorded of it
// differs, whatever the dates and the clock say; and every folder level is guarded against
// deletions that would empty the rule.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <set>

#include "engine/run/RunHooks.h"
#include "engine/tests/SyncFixture.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;

class LastSyncRecord : public testing::SyncFixture {
protected:
  ~LastSyncRecord() override { RunHooks() = {}; }

  // Rewrites a file and puts its old times back to the nanosecond, as `touch -r`, `cp -p` or an
  // archive extraction leave it: in place (same inode) or as a new file put over it.
  void EditKeepingDate(const std::string& path, const std::string& content, bool replace) {
    struct stat before {};
    ASSERT_EQ(::stat((dir / path).c_str(), &before), 0);
    if (replace) {
      Put(path + ".new", content);
      fs::rename(dir / (path + ".new"), dir / path);
    } else {
      Put(path, content);
    }
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / path).c_str(), times, 0), 0);
    struct stat after {};
    ASSERT_EQ(::stat((dir / path).c_str(), &after), 0);
    ASSERT_EQ(after.st_size, before.st_size);
    ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  }

  static fs::path TrashFiles() { return fs::path(getenv("XDG_DATA_HOME")) / "Trash/files"; }

  // The contents of every file in the trash.
  static std::multiset<std::string> TrashContents() {
    std::multiset<std::string> contents;
    if (!fs::exists(TrashFiles())) return contents;
    for (const auto& entry : fs::recursive_directory_iterator(TrashFiles()))
      if (entry.is_regular_file()) contents.insert(testing::ReadFile(entry.path()));
    return contents;
  }

  TSyncItem Reload(const TSyncItem& rule) {
    TSyncItem loaded;
    loaded.Identifier = rule.Identifier;
    TRuleStore(*service).LoadRule(loaded);
    return loaded;
  }
};

TEST_F(LastSyncRecord, EditThatKeepsItsDateWinsOverTheStaleCopy) {
  struct Case {
    const char* name;
    int editedAt;
    bool replaced;
  };
  for (const Case& c : {Case{"in place, first location", 0, false}, Case{"in place, second location", 1, false},
                        Case{"replaced with its date, second location", 1, true}}) {
    SCOPED_TRACE(c.name);
    service->SetRules({});
    const std::string prefix = std::to_string(&c - &c + c.editedAt) + (c.replaced ? "r" : "i");
    const std::string a = prefix + "a", b = prefix + "b";
    TSyncItem& rule = MakeRule({a, b});
    Put(a + "/doc.txt", "old text");
    Put(a + "/other.txt", "keeps the location from looking emptied");
    SetMTime(a + "/doc.txt", 1700000000);
    Sync(rule);
    ASSERT_EQ(Get(b + "/doc.txt"), "old text");
    // The record is what the store keeps: the next run works from the files on disk.
    TSyncItem reloaded = Reload(rule);
    EditKeepingDate((c.editedAt == 0 ? a : b) + "/doc.txt", "new text", c.replaced);
    const auto log = Sync(reloaded);
    EXPECT_EQ(Get(a + "/doc.txt"), "new text");
    EXPECT_EQ(Get(b + "/doc.txt"), "new text");
    EXPECT_EQ(Count(log, "Sync Success!"), 1);
  }
}

// A deletion at one location meets an edit that kept its date at another: the edit stays and
// comes back everywhere, for a file and for a folder whose file was replaced with its date.
TEST_F(LastSyncRecord, DeletionDoesNotTakeAnEditThatKeptItsDate) {
  TSyncItem& rule = MakeRule({"a", "b", "c"});
  Put("a/doc.txt", "version 1");
  Put("a/project/plan.txt", "plan 1");
  Put("a/project/notes.txt", "notes");
  Put("a/other.txt", "keeps the location from looking emptied");
  SetMTime("a/doc.txt", 1700000000);
  SetMTime("a/project/plan.txt", 1700000000);
  Sync(rule);
  fs::remove(dir / "a/doc.txt");
  fs::remove_all(dir / "a/project");
  EditKeepingDate("b/doc.txt", "version 2", false);
  EditKeepingDate("b/project/plan.txt", "plan 2", true);
  const auto log = Sync(rule);
  for (const char* at : {"a", "b", "c"}) {
    SCOPED_TRACE(at);
    EXPECT_EQ(Get(std::string(at) + "/doc.txt"), "version 2");
    EXPECT_EQ(Get(std::string(at) + "/project/plan.txt"), "plan 2");
  }
  EXPECT_GE(Count(log, "Deletion not carried over"), 2);
}

// The clock was set back after the last run, so its stored scan moment lies in the future: a
// plain edit made now is still a change, for the copy step and for the deletion guard.
TEST_F(LastSyncRecord, ClockSetBackDoesNotHideAnEdit) {
  TSyncItem& rule = MakeRule({"a", "b"});
  Put("a/edited.txt", "first");
  Put("a/deleted-elsewhere.txt", "first");
  Put("a/other.txt", "keeps the location from looking emptied");
  Sync(rule);
  rule.LastScanMs += 10LL * 24 * 3600 * 1000;
  Put("b/edited.txt", "second");
  SetMTime("b/edited.txt", static_cast<int>(std::time(nullptr)) - 60);
  fs::remove(dir / "a/deleted-elsewhere.txt");
  Put("b/deleted-elsewhere.txt", "edited");
  Sync(rule);
  EXPECT_EQ(Get("a/edited.txt"), "second");
  EXPECT_EQ(Get("a/deleted-elsewhere.txt"), "edited");
  EXPECT_EQ(Get("b/deleted-elsewhere.txt"), "edited");
}

// A copy with a modification time far in the future does not win by its date over an edit.
TEST_F(LastSyncRecord, FutureDateDoesNotBeatAnEdit) {
  TSyncItem& rule = MakeRule({"a", "b"});
  Put("a/doc.txt", "from the future");
  Put("a/other.txt", "keeps the location from looking emptied");
  SetMTime("a/doc.txt", static_cast<int>(std::time(nullptr)) + 30 * 24 * 3600);
  Sync(rule);
  Put("b/doc.txt", "edited today");
  Sync(rule);
  EXPECT_EQ(Get("a/doc.txt"), "edited today");
}

// Both copies changed with the same date, or the loser of a conflict is put back from the trash:
// no version is lost.
TEST_F(LastSyncRecord, ConflictsKeepEveryVersion) {
  TSyncItem& rule = MakeRule({"a", "b"});
  Put("a/same-time.txt", "base");
  Put("a/doc.txt", "base");
  Put("a/other.txt", "keeps the location from looking emptied");
  Sync(rule);

  Put("a/same-time.txt", "edit A");
  Put("b/same-time.txt", "edit B");
  SetMTime("a/same-time.txt", 1750000000);
  SetMTime("b/same-time.txt", 1750000000);
  const int now = static_cast<int>(std::time(nullptr));
  Put("a/doc.txt", "winner");
  Put("b/doc.txt", "loser");
  SetMTime("a/doc.txt", now + 7200);
  SetMTime("b/doc.txt", now + 3600);
  const auto log = Sync(rule);
  EXPECT_EQ(Get("a/same-time.txt"), Get("b/same-time.txt"));
  EXPECT_EQ(Get("b/doc.txt"), "winner");
  auto trash = TrashContents();
  EXPECT_EQ(trash.count(Get("a/same-time.txt") == "edit A" ? "edit B" : "edit A"), 1u);
  ASSERT_EQ(trash.count("loser"), 1u);
  EXPECT_EQ(Count(log, "Both copies changed"), 2);

  // The user takes the loser back out of the trash, with its old date: it is the newest change.
  for (const auto& entry : fs::directory_iterator(TrashFiles()))
    if (testing::ReadFile(entry.path()) == "loser") fs::rename(entry.path(), dir / "b/doc.txt");
  Sync(rule);
  EXPECT_EQ(Get("b/doc.txt"), "loser");
  EXPECT_EQ(Get("a/doc.txt"), "loser");
}

// Deletions are counted at every level before any is made, against each location's share and
// the rule's share.
class LevelGuard : public LastSyncRecord {
protected:
  TSyncItem& SyncedTree() {
    TSyncItem& rule = MakeRule({"a", "b"});
    Put("a/top.txt", "top");
    for (int n = 0; n < 20; ++n) Put("a/sub/" + std::to_string(n) + ".txt", std::to_string(n));
    Sync(rule);
    return rule;
  }
};

TEST_F(LevelGuard, SubFolderEmptiedDuringTheRunIsHeld) {
  TSyncItem& rule = SyncedTree();
  Put("a/top.txt", "top, edited");
  RunHooks().BeforeHash = [&](const std::string& path) {
    if (path.ends_with("/top.txt"))
      for (int n = 0; n < 20; ++n) fs::remove(dir / ("b/sub/" + std::to_string(n) + ".txt"));
  };
  const auto log = Sync(rule);
  RunHooks() = {};
  for (int n = 0; n < 20; ++n) EXPECT_TRUE(Has("a/sub/" + std::to_string(n) + ".txt")) << n;
  EXPECT_EQ(Count(log, "Too many deletions"), 1);
  EXPECT_EQ(Count(log, "Deleted File"), 0);
  EXPECT_EQ(Count(log, "Sync Success!"), 0);
  EXPECT_TRUE(rule.MassDeletionHeld);
}

// A drive unplugged mid-run leaves an empty folder of another identity where it was mounted.
TEST_F(LevelGuard, LocationReplacedDuringTheRunIsHeldOffline) {
  TSyncItem& rule = SyncedTree();
  Put("a/top.txt", "top, edited");
  RunHooks().BeforeHash = [&](const std::string& path) {
    if (!path.ends_with("/top.txt")) return;
    fs::rename(dir / "b", dir / "b-unplugged");
    fs::create_directories(dir / "b");
  };
  const auto log = Sync(rule);
  RunHooks() = {};
  for (int n = 0; n < 20; ++n) EXPECT_TRUE(Has("a/sub/" + std::to_string(n) + ".txt")) << n;
  EXPECT_FALSE(Has("b/sub"));  // nothing created on the bare mount point
  EXPECT_EQ(Count(log, "Location went away during the sync"), 1);
  EXPECT_EQ(Count(log, "Deleted File") + Count(log, "Deleted Directory"), 0);
  EXPECT_EQ(Count(log, "Sync Success!"), 0);
}

// Each location loses less than the share, the rule as a whole nearly everything.
TEST_F(LevelGuard, DeletionsSpreadOverLocationsAreHeldByTheRuleShare) {
  TSyncItem& rule = MakeRule({"a", "b"});
  for (int n = 0; n < 24; ++n) Put("a/" + std::to_string(n) + ".txt", std::to_string(n));
  Sync(rule);
  for (int n = 0; n < 11; ++n) fs::remove(dir / ("a/" + std::to_string(n) + ".txt"));
  for (int n = 11; n < 22; ++n) fs::remove(dir / ("b/" + std::to_string(n) + ".txt"));
  const auto log = Sync(rule);
  EXPECT_EQ(Count(log, "Deleted File"), 0);
  EXPECT_EQ(Count(log, "Too many deletions"), 1);
  EXPECT_TRUE(rule.MassDeletionHeld);
}

// A file at one location and a folder of the same name at another: both stay, the run says so
// and does not call itself a success.
TEST_F(LevelGuard, FileAgainstFolderOfTheSameNameIsAFailure) {
  TSyncItem& rule = MakeRule({"a", "b"});
  Put("a/report", "a file");
  Put("b/report/part.txt", "in a folder");
  Put("a/other.txt", "other");
  const auto log = Sync(rule);
  EXPECT_EQ(Get("a/report"), "a file");
  EXPECT_EQ(Get("b/report/part.txt"), "in a folder");
  EXPECT_EQ(Get("b/other.txt"), "other");
  const TLog* clash = Find(log, "File and folder of the same name");
  ASSERT_NE(clash, nullptr);
  EXPECT_NE(clash->Text.find(Folder("a") + "report"), std::string::npos) << clash->Text;
  EXPECT_NE(clash->Text.find(Folder("b") + "report/"), std::string::npos) << clash->Text;
  EXPECT_EQ(Count(log, "Sync Success!"), 0);
  EXPECT_EQ(Count(log, "Sync finished with errors"), 1);
}

}  // namespace
}  // namespace orvel
