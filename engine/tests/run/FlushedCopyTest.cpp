// Copies to local folders are written to temporary files and renamed into place only after their
// data is flushed: what a power cut, a stop, a failure or a user's save at that moment leaves.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <stdexcept>

#include "engine/location/PendingCopies.h"
#include "engine/run/RunHooks.h"
#include "engine/tests/SyncFixture.h"
#include "util/AtomicFile.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;

class FlushedCopy : public testing::SyncFixture {
protected:
  ~FlushedCopy() override {
    RunHooks() = {};
    service->SetLogListener({});
    service->SetSyncStopRequested(false);
  }

  // The temporary files below `folder`, as paths relative to it.
  std::vector<std::string> TempFilesBelow(const std::string& folder) const {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(dir / folder))
      if (IsTempFileName(entry.path().filename().string())) found.push_back(fs::relative(entry.path(), dir / folder));
    return found;
  }

  bool Indexed(const TSyncFolder& location, const std::string& path) const {
    const auto& files = location.LastSyncSubFile;
    return std::find(files.begin(), files.end(), (dir / path).string()) != files.end();
  }
};

TEST_F(FlushedCopy, NoCopyIsVisibleUnderItsNameBeforeTheBatchIsFlushed) {
  TSyncItem& rule = MakeRule({"a", "b"});
  Put("a/x.txt", "first file");
  Put("a/y.txt", "second file");
  Put("a/sub/z.txt", "third file");
  // Small copies are carried from level to level: at the first rename all three are complete
  // temporary files and none has its real name yet.
  std::vector<std::string> renamed;
  RunHooks().BeforeRename = [&](const std::string& path) {
    if (renamed.empty()) {
      EXPECT_FALSE(Has("b/x.txt") || Has("b/y.txt") || Has("b/sub/z.txt"));
      std::multiset<std::string> contents;
      for (const auto& temp : TempFilesBelow("b")) contents.insert(Get("b/" + temp));
      EXPECT_EQ(contents, (std::multiset<std::string>{"first file", "second file", "third file"}));
    }
    renamed.push_back(path);
  };
  const auto log = Sync(rule);
  EXPECT_EQ(renamed.size(), 3u);
  EXPECT_EQ(Get("b/x.txt"), "first file");
  EXPECT_EQ(Get("b/y.txt"), "second file");
  EXPECT_EQ(Get("b/sub/z.txt"), "third file");
  EXPECT_EQ(TempFilesBelow("b"), std::vector<std::string>{});
  EXPECT_EQ(Count(log, "File Copy"), 3);
  EXPECT_EQ(Count(log, "Sync Success!"), 1);
  EXPECT_TRUE(Indexed(rule.Locations[1], "b/sub/z.txt"));
}

// A folder with more new files than a batch holds: the full batch is flushed and renamed before
// the copies go on, so the waiting temporary files stay bounded.
TEST_F(FlushedCopy, FullBatchIsRenamedBeforeTheCopiesGoOn) {
  TSyncItem& rule = MakeRule({"a", "b"});
  const std::size_t files = TPendingCopies::BatchFiles + 3;
  for (std::size_t i = 0; i < files; ++i) Put("a/" + std::to_string(i) + ".txt", std::to_string(i));
  std::vector<std::size_t> waiting;  // temporary files in b at each flush
  std::size_t renamed = 0;
  RunHooks().BeforeRename = [&](const std::string&) {
    if (renamed == 0 || renamed == TPendingCopies::BatchFiles) waiting.push_back(TempFilesBelow("b").size());
    ++renamed;
  };
  const auto log = Sync(rule);
  EXPECT_EQ(renamed, files);
  EXPECT_EQ(waiting, (std::vector<std::size_t>{TPendingCopies::BatchFiles, 3}));
  EXPECT_EQ(TempFilesBelow("b"), std::vector<std::string>{});
  EXPECT_EQ(Count(log, "Sync Success!"), 1);
  std::size_t copies = 0;
  for (const auto& entry : fs::directory_iterator(dir / "b")) copies += entry.is_regular_file();
  EXPECT_EQ(copies, files);
  EXPECT_EQ(Get("b/" + std::to_string(files - 1) + ".txt"), std::to_string(files - 1));
}

// A user saves the target after the run compared it: the save is kept, the copy is dropped with
// a warning and counts as failed, and the next run decides again.
TEST_F(FlushedCopy, TargetChangedBeforeTheCopyIsRenamedIsKept) {
  struct Case {
    const char* name;
    bool targetExists;
    // Just before the copy replaces the target (before it is written, or before its rename).
    bool beforeRename;
  };
  const Case cases[] = {
      {"created-before-rename", false, true},
      {"saved-with-old-date-before-rename", true, true},
      {"saved-with-old-date-before-copy", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string a = std::string(c.name) + "-a", b = std::string(c.name) + "-b";
    MakeRule({a, b}, c.name);
    const int index = static_cast<int>(service->Rules().size()) - 1;
    Put(a + "/doc.txt", "source text");
    if (c.targetExists) {
      Put(b + "/doc.txt", "older text!");  // as long as the save below
      SetMTime(b + "/doc.txt", 1'600'000'000);
    }
    // The save below must land in a later clock tick than the target's last change.
    WaitForNextSecond();
    const std::string target = Folder(b) + "doc.txt";
    const auto save = [&](const std::string& path) {
      if (path != target) return;
      if (!c.targetExists) return Put(b + "/doc.txt", "user's text");
      // Same size and modification time to the nanosecond: only the change time tells.
      struct stat before {};
      ASSERT_EQ(::stat(path.c_str(), &before), 0);
      Put(b + "/doc.txt", "user's text");
      const timespec times[2] = {before.st_atim, before.st_mtim};
      ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    };
    (c.beforeRename ? RunHooks().BeforeRename : RunHooks().BeforeReplace) = save;
    service->ClearLogs();
    service->SetQueue({index});
    service->SetSyncMode(TSyncMode::Force);
    service->SyncQueue();
    RunHooks() = {};
    const TRunOutcome outcome = service->LastOutcome(index);
    const std::vector<TLog> log = service->Log();
    EXPECT_EQ(Get(b + "/doc.txt"), "user's text");
    EXPECT_EQ(TempFilesBelow(b), std::vector<std::string>{});
    const TLog* warning = Find(log, "File changed during the sync");
    EXPECT_NE(warning, nullptr);
    if (warning) {
      EXPECT_NE(warning->Text.find(target), std::string::npos) << warning->Text;
    }
    EXPECT_EQ(outcome.Copied, 0);
    EXPECT_EQ(outcome.Failed, 1);
  }
}

// However a run ends early, every copy it wrote is either renamed into place and in the index,
// or removed: no temporary file stays behind.
TEST_F(FlushedCopy, RunEndingEarlyLeavesNoTemporaryFile) {
  struct Case {
    const char* name;
    bool throws;  // a failure that ends the run, else the user's stop
  };
  for (const Case& c : {Case{"stopped", false}, Case{"broken", true}}) {
    SCOPED_TRACE(c.name);
    const std::string a = std::string(c.name) + "-a", b = std::string(c.name) + "-b";
    TSyncItem& rule = MakeRule({a, b}, c.name);
    Put(a + "/top.txt", "top");
    Put(a + "/sub/inner.txt", "inner");
    Put(a + "/sub/deeper/last.txt", "last");
    // Ends the run as it reaches the deepest file: the two copies before it still wait. A stop is
    // seen at the next check, after that file's copy; a failure ends the run before it.
    const auto end = [&](const std::string& path) {
      if (!path.ends_with("/last.txt")) return;
      if (c.throws) throw std::runtime_error("device went away");
      service->SetSyncStopRequested(true);
    };
    RunHooks().BeforeReplace = end;
    if (c.throws) {
      EXPECT_THROW(Sync(rule), std::runtime_error);
    } else {
      const auto log = Sync(rule);
      EXPECT_GE(Count(log, "Sync was stopped"), 1);
      EXPECT_EQ(Count(log, "Sync Success!"), 0);
    }
    RunHooks() = {};
    service->SetSyncStopRequested(false);
    EXPECT_EQ(TempFilesBelow(b), std::vector<std::string>{});
    EXPECT_EQ(Get(b + "/top.txt"), "top");
    EXPECT_EQ(Get(b + "/sub/inner.txt"), "inner");
    EXPECT_EQ(Has(b + "/sub/deeper/last.txt"), !c.throws);
    EXPECT_TRUE(Indexed(rule.Locations[1], b + "/top.txt"));
    EXPECT_TRUE(Indexed(rule.Locations[1], b + "/sub/inner.txt"));
    EXPECT_EQ(Indexed(rule.Locations[1], b + "/sub/deeper/last.txt"), !c.throws);
  }
}

}  // namespace
}  // namespace orvel
