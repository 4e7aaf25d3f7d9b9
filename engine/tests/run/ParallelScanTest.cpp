// A level's locations are listed at the same time; what the run logs and does must be what a
// listing of one location after the other gives.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <utility>

#include "engine/run/RunHooks.h"
#include "engine/tests/SyncFixture.h"

namespace orvel {
namespace {

using ::testing::ElementsAreArray;
using TEntries = std::vector<std::pair<std::string, std::string>>;

class ParallelScan : public testing::SyncFixture {
protected:
  ~ParallelScan() override {
    RunHooks() = {};
    service->SetSyncStopRequested(false);
  }

  static TEntries Entries(const std::vector<TLog>& log) {
    TEntries entries;
    for (const auto& entry : log) entries.emplace_back(entry.Title, entry.Text);
    return entries;
  }

  std::pair<std::string, std::string> Copied(const std::string& from, const std::string& to) const {
    return {"File Copy", "File was copied from \"" + (dir / from).string() + "\", to \"" + (dir / to).string() + "\"."};
  }

  // a: x.txt; b: an old s.txt; c: a newer s.txt and d/z.txt.
  TSyncItem& ThreeLocations() {
    TSyncItem& rule = MakeRule({"a", "b", "c"});
    Put("a/x.txt", "from a");
    Put("b/s.txt", "old");
    SetMTime("b/s.txt", 1600000000);
    Put("c/s.txt", "new");
    SetMTime("c/s.txt", 1700000000);
    Put("c/d/z.txt", "deep");
    return rule;
  }

  const std::pair<std::string, std::string> began{"Began syncronisation for \"Test rule\"", "The syncronisation has begun"};
  const std::pair<std::string, std::string> success{"Sync Success!",
                                                    "We successfully synced \"Test rule\", with a total of 3 locations."};
};

TEST_F(ParallelScan, ThreeLocationsSyncInLocationOrder) {
  TSyncItem& rule = ThreeLocations();
  EXPECT_THAT(Entries(Sync(rule)),
              ElementsAreArray(TEntries{began, Copied("a/x.txt", "b/x.txt"), Copied("a/x.txt", "c/x.txt"),
                                        Copied("c/s.txt", "a/s.txt"), Copied("c/s.txt", "b/s.txt"),
                                        Copied("c/d/z.txt", "a/d/z.txt"), Copied("c/d/z.txt", "b/d/z.txt"),
                                        // b's own s.txt is an edit no sync has met: kept in the trash
                                        // as the newer one replaces it
                                        {"Both copies changed",
                                         "\"" + Folder("c") + "s.txt\" and \"" + Folder("b") +
                                             "s.txt\" were both changed since the last sync. The newer one "
                                             "replaces \"" + Folder("b") + "s.txt\", which was moved to the trash."},
                                        success}));
  for (const char* location : {"a", "b", "c"}) {
    EXPECT_EQ(Get(std::string(location) + "/x.txt"), "from a");
    EXPECT_EQ(Get(std::string(location) + "/s.txt"), "new");
    EXPECT_EQ(Get(std::string(location) + "/d/z.txt"), "deep");
  }
  EXPECT_THAT(Entries(Sync(rule)), ElementsAreArray(TEntries{began, success}));

  std::filesystem::remove(dir / "b/x.txt");
  EXPECT_THAT(Entries(Sync(rule)),
              ElementsAreArray(TEntries{began, {"Deleted File", "File was deleted: " + Folder("a") + "x.txt"},
                                        {"Deleted File", "File was deleted: " + Folder("c") + "x.txt"}, success}));
  for (const char* location : {"a", "b", "c"}) EXPECT_FALSE(Has(std::string(location) + "/x.txt")) << location;
}

// The progress totals are known once the top level is listed, before the first file is compared.
TEST_F(ParallelScan, TotalsAreFilledByTheScan) {
  TSyncItem& rule = ThreeLocations();
  Put("a/e/w.txt", "w");
  std::optional<TCurrentStatus> atFirstHash;
  RunHooks().BeforeHash = [&](const std::string&) {
    if (!atFirstHash) atFirstHash = service->CurrentStatus();
  };
  Sync(rule);
  ASSERT_TRUE(atFirstHash);
  EXPECT_EQ(atFirstHash->TotalFiles, 2);    // x.txt, s.txt
  EXPECT_EQ(atFirstHash->TotalFolders, 2);  // d, e
  EXPECT_EQ(atFirstHash->CurrentFile, 1);
}

// A location's folder that cannot be listed fails its level as a one-by-one listing did, while
// the other locations of that level were listed beside it.
TEST_F(ParallelScan, ListingThatFailsDuringTheScan) {
  const struct {
    std::string broken;  // below the test folder; replaced by a file just before it is listed
    std::vector<std::string> titles;
    std::vector<std::string> present, absent;
  } cases[] = {
      {"b",
       {began.first, "Cannot list folder", "Sync stopped", "Could not sync \"Test rule\""},
       {},
       {"a/s.txt", "c/x.txt"}},
      {"b/d",
       {began.first, "File Copy", "File Copy", "File Copy", "File Copy", "Cannot list folder", "Listing error",
        "Could not sync \"\"", "Both copies changed", "Sync finished with errors"},
       {"c/x.txt", "a/s.txt"},
       {"a/d/z.txt"}},
  };
  for (const auto& c : cases) {
    service->SetRules({});
    for (const char* location : {"a", "b", "c"}) std::filesystem::remove_all(dir / location);
    TSyncItem& rule = ThreeLocations();
    Put("b/d/y.txt", "y");
    const std::string broken = (dir / c.broken).string() + "/";
    RunHooks().BeforeList = [&](const std::string& path) {
      if (path != broken) return;
      std::filesystem::remove_all(dir / c.broken);
      Put(c.broken, "no longer a folder");
    };
    const auto log = Sync(rule);
    RunHooks() = {};
    EXPECT_THAT(Titles(log), ElementsAreArray(c.titles)) << c.broken;
    const TLog* failed = Find(log, "Cannot list folder");
    ASSERT_NE(failed, nullptr) << c.broken;
    EXPECT_EQ(failed->Mode, TLogMode::Warning);
    EXPECT_NE(failed->Text.find(broken), std::string::npos) << failed->Text;
    for (const auto& path : c.present) EXPECT_TRUE(Has(path)) << c.broken << ": " << path;
    for (const auto& path : c.absent) EXPECT_FALSE(Has(path)) << c.broken << ": " << path;
  }
}

// A stop asked for while a level is being listed ends the run before anything of that level is done.
TEST_F(ParallelScan, StopDuringTheScan) {
  const struct {
    std::string listing;
    std::vector<std::string> titles;
    int copies;
  } cases[] = {
      {"b", {began.first, "Sync was stopped"}, 0},
      // The top level's files are done; its next folder sees the stop.
      // The copy over b's own s.txt waited for its rename; the stop lets it land, the older kept.
      {"b/d",
       {began.first, "File Copy", "File Copy", "File Copy", "File Copy", "Sync was stopped", "Sync was stopped",
        "Both copies changed"},
       4},
  };
  for (const auto& c : cases) {
    service->SetRules({});
    for (const char* location : {"a", "b", "c"}) std::filesystem::remove_all(dir / location);
    TSyncItem& rule = ThreeLocations();
    Put("b/d/y.txt", "y");
    Put("c/e/v.txt", "v");
    const std::string listing = (dir / c.listing).string() + "/";
    RunHooks().BeforeList = [&](const std::string& path) {
      if (path == listing) service->SetSyncStopRequested(true);
    };
    const auto log = Sync(rule);
    RunHooks() = {};
    service->SetSyncStopRequested(false);
    EXPECT_THAT(Titles(log), ElementsAreArray(c.titles)) << c.listing;
    EXPECT_EQ(Count(log, "File Copy"), c.copies);
    EXPECT_FALSE(Has("a/d/y.txt")) << c.listing;
    EXPECT_FALSE(Has("a/e/v.txt")) << c.listing;  // the folder after the stop
    EXPECT_EQ(rule.LastSyncDateTime, 0.0);
  }
}

}  // namespace
}  // namespace orvel
