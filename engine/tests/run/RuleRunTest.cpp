#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <functional>
#include <thread>

#include "engine/location/LocationAccess.h"
#include "engine/run/RunHooks.h"
#include "engine/tests/SyncFixture.h"
#include "util/AtomicFile.h"

namespace orvel {
namespace {

using ::testing::ElementsAre;
using testing::ReadFile;

class Synchronise : public testing::SyncFixture {};

TEST_F(Synchronise, NewFileIsCopiedOnceThenLeftAlone) {
  TSyncItem& rule = MakeRule({"a", "b"});
  Put("a/report.txt", "quarterly numbers");
  SetMTime("a/report.txt", 1700000000);
  auto log = Sync(rule);
  EXPECT_THAT(Titles(log), ElementsAre("Began syncronisation for \"Test rule\"", "File Copy", "Sync Success!"));
  EXPECT_EQ(log[1].Text, "File was copied from \"" + Folder("a") + "report.txt\", to \"" + Folder("b") + "report.txt\".");
  EXPECT_EQ(log[2].Text, "We successfully synced \"Test rule\", with a total of 2 locations.");
  EXPECT_EQ(log[2].Mode, TLogMode::Success);
  EXPECT_EQ(Get("b/report.txt"), "quarterly numbers");
  EXPECT_EQ(std::filesystem::last_write_time(dir / "b/report.txt"), std::filesystem::last_write_time(dir / "a/report.txt"));
  EXPECT_NE(rule.LastSyncDateTime, 0.0);
  EXPECT_EQ(rule.Locations[1].LastSyncFiles, std::vector<std::string>{Folder("b") + "report.txt"});

  log = Sync(rule);
  EXPECT_EQ(Count(log, "File Copy"), 0);
  EXPECT_EQ(Count(log, "Sync Success!"), 1);
}

TEST_F(Synchronise, DeletionIsCarriedOverAndLeavesTheIndex) {
  TSyncItem& rule = MakeRule({"a", "b"});
  Put("a/old.txt", "x");
  Put("a/keep.txt", "y");
  Put("a/sub/gone/deep.txt", "z");
  Sync(rule);
  ASSERT_TRUE(Has("b/old.txt") && Has("b/sub/gone/deep.txt"));
  std::filesystem::remove(dir / "a/old.txt");
  std::filesystem::remove_all(dir / "a/sub/gone");
  const auto log = Sync(rule);
  EXPECT_FALSE(Has("b/old.txt"));
  EXPECT_FALSE(Has("b/sub/gone"));
  EXPECT_TRUE(Has("b/keep.txt"));
  const TLog* deleted = Find(log, "Deleted File");
  ASSERT_NE(deleted, nullptr);
  EXPECT_EQ(deleted->Text, "File was deleted: " + Folder("b") + "old.txt");
  const TLog* folder = Find(log, "Deleted Directory");
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(folder->Text, "Directory was deleted: " + Folder("b") + "sub/gone");
  for (const auto& location : rule.Locations)
    for (const auto& entry : location.LastSyncSubFile) EXPECT_EQ(entry.find("old.txt"), std::string::npos);
}

TEST_F(Synchronise, ReadOnlyLocationRefusesDeletionAndGivesTheFileBack) {
  TSyncItem& rule = MakeRule({"a", "b"});
  Put("a/f.txt", "data");
  Put("a/other.txt", "keeps the location from looking emptied");
  Sync(rule);
  rule.Locations[1].LocationMode = TLocationMode::OnlyReadFrom;
  std::filesystem::remove(dir / "a/f.txt");
  auto log = Sync(rule);
  EXPECT_TRUE(Has("b/f.txt"));
  EXPECT_FALSE(Has("a/f.txt"));
  const TLog* refused = Find(log, "Can't delete file \"f.txt\". Location is write-protected!");
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(refused->Text, "Location \"" + Folder("b") + "\" is a read-only location!");
  EXPECT_EQ(Count(log, "Deleted File"), 1);  // logged after the refusal all the same
  log = Sync(rule);
  EXPECT_EQ(Get("a/f.txt"), "data");
}

TEST_F(Synchronise, NewestCopyWins) {
  // Equal sizes, different content: the copies differ by hash, so the newer one must win.
  struct Case {
    int mtimeA, mtimeB;
    bool bornFirstA;
    const char* expected;
    const char* zone = nullptr;  // time zone of the run, when it matters
  } cases[] = {
      {1600000000, 1700000000, true, "from b"},
      {1700000000, 1600000000, false, "from a"},
      {1650000000, 1650000000, true, "from b"},   // equal write times: the later creation wins
      {1650000000, 1650000000, false, "from a"},
      // The night the clocks go back: a at 02:50 summer time, b twenty minutes later at 02:10
      // winter time. By the wall clock a looks newer.
      {1729990200, 1729991400, true, "from b", "Europe/Berlin"},
  };
  const std::string savedZone = getenv("TZ") ? getenv("TZ") : "";
  for (const auto& c : cases) {
    if (c.zone) setenv("TZ", c.zone, 1);
    tzset();
    service->SetRules({});
    TSyncItem& rule = MakeRule({"a", "b"});
    const std::string first = c.bornFirstA ? "a" : "b", second = c.bornFirstA ? "b" : "a";
    Put(first + "/doc.txt", "from " + first);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Put(second + "/doc.txt", "from " + second);
    SetMTime("a/doc.txt", c.mtimeA);
    SetMTime("b/doc.txt", c.mtimeB);
    if (c.mtimeA == c.mtimeB && TLocationAccess::GetFileInformation(rule.Locations[0], "doc.txt").DateCreate == 0) {
      // No birth times on this file system: ties keep the earlier location.
      Sync(rule);
      EXPECT_EQ(Get("b/doc.txt"), "from a");
    } else {
      Sync(rule);
      EXPECT_EQ(Get("a/doc.txt"), c.expected);
      EXPECT_EQ(Get("b/doc.txt"), c.expected);
    }
    std::filesystem::remove_all(dir / "a");
    std::filesystem::remove_all(dir / "b");
    if (c.zone) savedZone.empty() ? unsetenv("TZ") : setenv("TZ", savedZone.c_str(), 1);
  }
  tzset();
}

TEST_F(Synchronise, WriteOnlyLocationIsNeverASource) {
  TSyncItem& rule = MakeRule({"a", "b"});
  rule.Locations[1].LocationMode = TLocationMode::OnlyWriteTo;
  Put("b/only-here.txt", "target content");
  Put("a/shared.txt", "a");
  const auto log = Sync(rule);
  EXPECT_FALSE(Has("a/only-here.txt"));
  EXPECT_TRUE(Has("b/only-here.txt"));
  EXPECT_EQ(Get("b/shared.txt"), "a");
  EXPECT_EQ(Count(log, "File Copy"), 1);
}

TEST_F(Synchronise, LargeFilesOfEqualSizeCountAsEqual) {
  TSyncItem& rule = MakeRule({"a", "b"});
  service->SetMaxHashSize(4);
  Put("a/big.bin", "AAAAAAAA");
  Put("b/big.bin", "BBBBBBBB");
  SetMTime("a/big.bin", 1700000000);
  SetMTime("b/big.bin", 1600000000);
  Sync(rule);
  EXPECT_EQ(Get("b/big.bin"), "BBBBBBBB");
  service->SetMaxHashSize(1024);
  Sync(rule);
  EXPECT_EQ(Get("b/big.bin"), "AAAAAAAA");
}

// The settings a run began with hold for all of it: a limit changed while it runs would make the
// files compared before the change count differently from those after it.
TEST_F(Synchronise, SettingsChangedDuringARunWaitForTheNextRun) {
  TSyncItem& rule = MakeRule({"a", "b"});
  service->SetMaxHashSize(1024);
  for (const char* name : {"1.bin", "2.bin"}) {
    Put(std::string("a/") + name, "AAAAAAAA");
    Put(std::string("b/") + name, "BBBBBBBB");
    SetMTime(std::string("a/") + name, 1700000000);
    SetMTime(std::string("b/") + name, 1600000000);
  }
  RunHooks().BeforeHash = [&](const std::string&) { service->SetMaxHashSize(4); };
  Sync(rule);
  RunHooks() = {};
  EXPECT_EQ(Get("b/1.bin"), "AAAAAAAA");
  EXPECT_EQ(Get("b/2.bin"), "AAAAAAAA");
}

TEST_F(Synchronise, CaseDifferentNamesAreTwoFiles) {
  TSyncItem& rule = MakeRule({"a", "b"});
  Put("a/Read.me", "upper");
  Put("b/read.me", "lower");
  Sync(rule);
  EXPECT_EQ(Get("a/read.me"), "lower");
  EXPECT_EQ(Get("b/Read.me"), "upper");
}

TEST_F(Synchronise, DisabledDeletionWarnsOncePerFile) {
  TSyncItem& rule = MakeRule({"a", "b"});
  Put("a/f.txt", "x");
  Put("a/other.txt", "keeps the location from looking emptied");
  Sync(rule);
  std::filesystem::remove(dir / "a/f.txt");
  service->SetDisableDeletion(true);
  const auto log = Sync(rule);
  EXPECT_TRUE(Has("b/f.txt"));
  const TLog* warning = Find(log, "Failed to Delete File \"f.txt\"");
  ASSERT_NE(warning, nullptr);
  EXPECT_EQ(warning->Text, "Item deletion is disabled " + Folder("b") + "f.txt. Global: true. Local: false");
  EXPECT_EQ(Count(log, "Failed to Delete File \"f.txt\""), 1);
}

TEST_F(Synchronise, ExcludingAllFilesStillSyncsFolders) {
  TSyncItem& rule = MakeRule({"a", "b"});
  rule.ExeptFileNames = {"*.*"};
  Put("a/top.txt", "x");
  Put("a/sub/inner.txt", "y");
  std::filesystem::create_directories(dir / "a/sub/empty");
  Sync(rule);
  EXPECT_FALSE(Has("b/top.txt"));
  EXPECT_FALSE(Has("b/sub/inner.txt"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "b/sub/empty"));
}

TEST_F(Synchronise, ExclusionsByNameAndExtension) {
  TSyncItem& rule = MakeRule({"a", "b"});
  rule.ExeptFileNames = {"Thumbs.db"};
  rule.ExeptFileExt = {".tmp"};
  rule.ExeptFolderNames = {"cache"};
  Put("a/Thumbs.db", "x");
  Put("a/x.tmp", "x");
  Put("a/x.TMP", "x");
  Put("a/cache/c.txt", "x");
  Put("a/sub/cache/deep.txt", "x");  // folder exclusions hold at every level
  Sync(rule);
  EXPECT_FALSE(Has("b/Thumbs.db"));
  EXPECT_FALSE(Has("b/x.tmp"));
  EXPECT_TRUE(Has("b/x.TMP"));
  EXPECT_FALSE(Has("b/cache"));
  EXPECT_FALSE(Has("b/sub/cache"));
}

TEST_F(Synchronise, UnreachableLocation) {
  for (bool keepGoing : {false, true}) {
    service->SetRules({});
    TSyncItem& rule = MakeRule({"a", "b", "c"});
    rule.Locations[1].Location = (dir / "unplugged/drive/").string();
    rule.SyncOnDeviceDisconnect = keepGoing;
    Put("a/f.txt", "x");
    service->SetFailedItems(0);
    const auto log = Sync(rule);
    const std::string title = keepGoing ? "Device location is not connected. Continuing anyways...."
                                        : "Device location is not connected. Sync aborted.";
    ASSERT_EQ(Count(log, title), 1) << keepGoing;
    EXPECT_EQ(Find(log, title)->Text, "Device Path: " + (dir / "unplugged/drive/").string());
    EXPECT_EQ(service->FailedItems(), keepGoing ? 0 : 1);
    EXPECT_EQ(Has("c/f.txt"), keepGoing);
  }
}

// A location that was not connected when the run began is left alone until the next run, even if
// it comes back meanwhile: the run did not read it, so it cannot know what writing to it would do.
TEST_F(Synchronise, LocationThatComesBackDuringTheRunWaitsForTheNextRun) {
  TSyncItem& rule = MakeRule({"a", "b", "c"});
  const std::filesystem::path drive = dir / "unplugged/drive";
  rule.Locations[1].Location = drive.string() + "/";
  rule.SyncOnDeviceDisconnect = true;
  Put("a/f.txt", "x");
  Put("a/sub/g.txt", "y");
  RunHooks().BeforeHash = [&](const std::string&) { std::filesystem::create_directories(drive); };
  const auto log = Sync(rule);
  RunHooks() = {};
  EXPECT_TRUE(std::filesystem::is_empty(drive));
  EXPECT_EQ(Count(log, "File Copy Failed!"), 0);
  EXPECT_TRUE(Has("c/f.txt"));
  EXPECT_TRUE(Has("c/sub/g.txt"));
  Sync(rule);
  EXPECT_TRUE(Has("unplugged/drive/f.txt"));
  EXPECT_TRUE(Has("unplugged/drive/sub/g.txt"));
}

TEST_F(Synchronise, RetriesUntilMarkedComplete) {
  TSyncItem& rule = MakeRule({"a", "b"});
  rule.Locations[1].Location = (dir / "missing/parent/").string();
  rule.MaxRetries = 3;
  const std::vector<std::string> expected = {"This rule could not have been synced. Attempt: 1/3.",
                                             "This rule could not have been synced. Attempt: 2/3.",
                                             "No retries left. Marking as complete"};
  for (const auto& text : expected) {
    const auto log = Sync(rule);
    const TLog* failure = Find(log, "Could not sync \"Test rule\"");
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->Text, text);
    EXPECT_EQ(rule.LastSyncDateTime != 0.0, text == expected.back());
  }
  EXPECT_EQ(rule.AttemptsRan, 0);
}

TEST_F(Synchronise, TooFewLocationTypes) {
  TSyncItem& rule = MakeRule({"a", "b"});
  rule.Locations[0].LocationMode = TLocationMode::OnlyWriteTo;
  rule.Locations[1].LocationMode = TLocationMode::OnlyWriteTo;
  const auto log = Sync(rule);
  const TLog* failure = Find(log, "Sincronisation was a failure due to locations");
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->Text,
            "We cannot sync this rule due to limited location types. Readable-Locations: 0, Writeable-Locations: 2");
}

TEST_F(Synchronise, StopInsideASubFolderIsReportedAtEveryLevel) {
  // Two folders at each level and two files in each leaf, so whichever comes first, the leaf,
  // its parent and the top level each reach one more stop check after the first copy.
  TSyncItem& rule = MakeRule({"a", "b"});
  for (const char* top : {"p", "q"})
    for (const char* mid : {"1", "2"})
      for (const char* file : {"x.txt", "y.txt"}) Put(std::string("a/") + top + "/" + mid + "/" + file, "x");
  service->SetLogListener([&](const TLog& entry) {
    if (entry.Title == "File Copy") service->SetSyncStopRequested(true);
  });
  const auto log = Sync(rule);
  service->SetLogListener({});
  service->SetSyncStopRequested(false);
  EXPECT_EQ(Count(log, "File Copy"), 1);
  EXPECT_EQ(Count(log, "Sync was stopped"), 3);
  EXPECT_EQ(Count(log, "Sync Success!"), 0);
  EXPECT_EQ(rule.LastSyncDateTime, 0.0);
  // The one copy it made is in the target's index, which is on disk; nothing else is.
  ASSERT_EQ(rule.Locations[1].LastSyncSubFile.size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(rule.Locations[1].LastSyncSubFile[0]));
  EXPECT_TRUE(rule.Locations[0].LastSyncSubFile.empty());
  EXPECT_NE(ReadFile(RuleFolder(rule.Identifier) / "location1.ini").find(rule.Locations[1].LastSyncSubFile[0]),
            std::string::npos);
}

TEST_F(Synchronise, StopInTheLastSubFolderLeavesTheIndexAlone) {
  TSyncItem& rule = MakeRule({"a", "b"});
  Put("a/keep.txt", "x");
  Sync(rule);
  const std::vector<std::string> index = rule.Locations[0].LastSyncSubFile;
  Put("a/only/x.txt", "x");
  Put("a/only/y.txt", "y");
  service->SetLogListener([&](const TLog& entry) {
    if (entry.Title == "File Copy") service->SetSyncStopRequested(true);
  });
  const auto log = Sync(rule);
  service->SetLogListener({});
  service->SetSyncStopRequested(false);
  EXPECT_EQ(Count(log, "Sync was stopped"), 2);  // the sub-folder, then the top before its index
  EXPECT_EQ(Count(log, "Sync Success!"), 0);
  EXPECT_EQ(rule.Locations[0].LastSyncSubFile, index);
}

TEST_F(Synchronise, SameFolderTwiceDeletesOnce) {
  TSyncItem& rule = MakeRule({"a", "b", "a"});
  Put("a/gone.txt", "x");
  Put("a/stays.txt", "y");
  Sync(rule);
  std::filesystem::remove(dir / "b/gone.txt");
  const auto log = Sync(rule);
  EXPECT_FALSE(Has("a/gone.txt"));
  EXPECT_EQ(Count(log, "Sync Success!"), 1);
}

TEST_F(Synchronise, NestedLocationsChangeNothing) {
  MakeRule({"a", "a/inner"});
  Put("a/f.txt", "x");
  std::filesystem::create_directory_symlink(dir / "a", dir / "link-to-a");
  MakeRule({"a", "b"}, "via link");
  TSyncItem& rule = service->Rules()[0];
  TSyncItem& viaLink = service->Rules()[1];
  viaLink.Locations[1].Location = Folder("link-to-a") + "deeper/";
  for (TSyncItem* r : {&rule, &viaLink}) {
    const auto log = Sync(*r);
    const TLog* error = Find(log, "Sincronisation was a failure due to nested locations");
    ASSERT_NE(error, nullptr) << r->Name;
    EXPECT_EQ(error->Mode, TLogMode::Error);
    EXPECT_EQ(Count(log, "File Copy"), 0);
  }
  EXPECT_FALSE(Has("a/inner/f.txt"));
  EXPECT_FALSE(Has("a/deeper"));
}

TEST_F(Synchronise, EmptiedLocationIsTreatedAsNotConnected) {
  TSyncItem& rule = MakeRule({"a", "b"});
  Put("a/photo1.jpg", "1");
  Put("a/album/photo2.jpg", "2");
  Sync(rule);
  for (const auto& entry : std::filesystem::directory_iterator(dir / "b")) std::filesystem::remove_all(entry);
  auto log = Sync(rule);
  EXPECT_TRUE(Has("a/photo1.jpg") && Has("a/album/photo2.jpg"));
  ASSERT_NE(Find(log, "Location is missing or empty"), nullptr);
  EXPECT_NE(Find(log, "Device location is not connected. Sync aborted."), nullptr);
  EXPECT_EQ(Count(log, "Deleted File"), 0);
  // The index of the emptied location is kept, so the next run with it back behaves the same.
  EXPECT_FALSE(rule.Locations[1].LastSyncSubFile.empty());

  // Clearing the cached index lets an intentionally emptied location sync (a copies to b).
  rule.Locations[1].ClearLocationCache();
  log = Sync(rule);
  EXPECT_TRUE(Has("b/photo1.jpg"));
}

// A replaced or freshly formatted drive is not empty to the file system: it holds the folders a
// file system or another system keeps at its top. Only real content counts.
TEST_F(Synchronise, DriveHoldingOnlyHousekeepingFoldersCountsAsEmptied) {
  const struct {
    const char* leftBehind;  // what the "new drive" holds; empty: nothing
    bool heldOffline;
  } cases[] = {
      {"", true},
      {"lost+found/", true},
      {"System Volume Information/", true},
      {"$RECYCLE.BIN/", true},
      {".Trash-1000/", true},
      {"photo1.jpg", false},  // real content: the missing album was deleted on purpose
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.leftBehind);
    const std::string a = "a" + std::to_string(n), b = "b" + std::to_string(n++);
    TSyncItem& rule = MakeRule({a, b});
    Put(a + "/photo1.jpg", "1");
    Put(a + "/album/photo2.jpg", "2");
    Sync(rule);
    std::filesystem::remove_all(dir / b);
    std::filesystem::create_directories(dir / b);
    const std::string left = c.leftBehind;
    if (left.ends_with('/'))
      std::filesystem::create_directories(dir / b / left);
    else if (!left.empty())
      Put(b + "/" + left, "1");
    const auto log = Sync(rule);
    EXPECT_EQ(Find(log, "Location is missing or empty") != nullptr, c.heldOffline);
    EXPECT_TRUE(Has(a + "/photo1.jpg"));
    EXPECT_EQ(Has(a + "/album/photo2.jpg"), c.heldOffline);
  }
}

// Where one location holds a file or a link and another a folder of the same name, the run goes
// on, and nothing is written through a link to a folder outside the location.
TEST_F(Synchronise, FileOrLinkAgainstFolderOfTheSameName) {
  const struct {
    const char* what;
    bool link;  // a's "X" is a link to a folder outside; else a plain file
  } cases[] = {{"plain file", false}, {"link to a folder", true}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string a = "a" + std::to_string(n), b = "b" + std::to_string(n), outside = "outside" + std::to_string(n++);
    TSyncItem& rule = MakeRule({a, b});
    std::filesystem::create_directories(dir / outside);
    if (c.link)
      std::filesystem::create_directory_symlink(dir / outside, dir / a / "X");
    else
      Put(a + "/X", "a file");
    Put(b + "/X/new.txt", "in b's folder");
    Put(a + "/other.txt", "still synced");
    const auto log = Sync(rule);
    EXPECT_EQ(Find(log, "Criticial error"), nullptr);
    // Neither side can take the other's kind: both stay, and the run does not call itself a success.
    EXPECT_NE(Find(log, "File and folder of the same name"), nullptr);
    EXPECT_EQ(Find(log, "Sync Success!"), nullptr);
    EXPECT_TRUE(Has(b + "/other.txt"));
    EXPECT_FALSE(Has(outside + "/new.txt"));
    EXPECT_EQ(Get(b + "/X/new.txt"), "in b's folder");
    EXPECT_FALSE(Has(a + "/X/new.txt"));
  }
}

TEST_F(Synchronise, UnmountedDriveDeletesNothing) {
  TSyncItem& rule = MakeRule({"a", "usb"});
  if (mount("tmpfs", (dir / "usb").c_str(), "tmpfs", 0, "size=4m") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here (needs CAP_SYS_ADMIN): " << strerror(errno);
  Put("a/f1.txt", "1");
  Put("usb/f2.txt", "2");
  Sync(rule);
  ASSERT_TRUE(Has("a/f2.txt"));
  ASSERT_EQ(umount((dir / "usb").c_str()), 0);
  const auto log = Sync(rule);
  EXPECT_TRUE(Has("a/f1.txt"));
  EXPECT_TRUE(Has("a/f2.txt"));
  EXPECT_EQ(Count(log, "Deleted File"), 0);
  EXPECT_NE(Find(log, "Location is missing or empty"), nullptr);
}

TEST_F(Synchronise, LinksAreCopiedAsLinksAndLeftoversAreRemoved) {
  TSyncItem& rule = MakeRule({"a", "b"});
  Put("outside/secret.txt", "outside the location");
  std::filesystem::create_symlink(dir / "outside/secret.txt", dir / "a/link.txt");
  std::filesystem::create_directory_symlink(dir / "outside", dir / "a/linkdir");
  const std::string leftover = std::string(TempFilePrefix) + "abc" + std::string(TempFileSuffix);
  Put("a/" + leftover, "half a copy");
  Sync(rule);
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "b/link.txt"));
  EXPECT_EQ(std::filesystem::read_symlink(dir / "b/link.txt"), dir / "outside/secret.txt");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "b/linkdir"));
  EXPECT_FALSE(Has("a/" + leftover));
  EXPECT_FALSE(Has("b/" + leftover));
}

TEST_F(Synchronise, RecycleModeMovesDeletedItemsToTheTrash) {
  TSyncItem& rule = MakeRule({"a", "b"});
  service->SetDeleteMode(TDeleteMode::Recycle);
  Put("a/note.txt", "keep me in the trash");
  Put("a/stays.txt", "keeps the location from looking emptied");
  Put("a/folder/x.txt", "x");
  Sync(rule);
  std::filesystem::remove(dir / "a/note.txt");
  std::filesystem::remove_all(dir / "a/folder");
  int handedOver = 0;
  service->SetRecycleHandler([&](const std::function<void()>& work) {
    ++handedOver;
    work();
  });
  Sync(rule);
  EXPECT_FALSE(Has("b/note.txt"));
  EXPECT_FALSE(Has("b/folder"));
  EXPECT_EQ(handedOver, 1);  // only the single file goes through the interface thread
  const std::filesystem::path trash = std::filesystem::path(getenv("XDG_DATA_HOME")) / "Trash/files";
  EXPECT_EQ(ReadFile(trash / "note.txt"), "keep me in the trash");
  EXPECT_TRUE(std::filesystem::is_directory(trash / "folder"));
}

// Deleting on a drive other than the home's puts the item in a trash folder at the top of that
// drive; when the location is that drive, its trash must not travel to the other locations.
TEST_F(Synchronise, DriveTrashFoldersAreNotContent) {
  TSyncItem& rule = MakeRule({"a", "b"});
  Put("a/.Trash-1000/files/old.txt", "deleted earlier");
  Put("a/.Trash/files/old.txt", "deleted earlier");
  Put("a/.Trash-backup/kept.txt", "an ordinary folder");
  Put("a/project/.Trash/notes.txt", "a folder of the user's, below the top");
  Sync(rule);
  EXPECT_FALSE(Has("b/.Trash-1000"));
  EXPECT_FALSE(Has("b/.Trash"));
  EXPECT_TRUE(Has("b/.Trash-backup/kept.txt"));
  EXPECT_EQ(Get("b/project/.Trash/notes.txt"), "a folder of the user's, below the top");
}

// A file below a path longer than the system's path limit: every folder is reached from the one
// above it, so it syncs like any other; what still could not would be a failure, never a success.
TEST_F(Synchronise, PathsLongerThanThePathLimit) {
  TSyncItem& rule = MakeRule({"a", "b"});
  Put("a/top.txt", "top");
  const std::string component(200, 'd');
  int depth = 0;
  {
    int fd = ::open((dir / "a").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (; depth * (static_cast<int>(component.size()) + 1) < PATH_MAX + 500; ++depth) {
      ASSERT_EQ(::mkdirat(fd, component.c_str(), 0755), 0);
      const int next = ::openat(fd, component.c_str(), O_RDONLY | O_DIRECTORY);
      ::close(fd);
      ASSERT_GE(next, 0);
      fd = next;
    }
    const int file = ::openat(fd, "deep.txt", O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::write(file, "deep", 4), 4);
    ::close(file);
    ::close(fd);
  }
  const auto log = Sync(rule);
  std::string copied;
  int fd = ::open((dir / "b").c_str(), O_RDONLY | O_DIRECTORY);
  for (int level = 0; level < depth && fd >= 0; ++level) {
    const int next = ::openat(fd, component.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
  }
  if (fd >= 0) {
    const int file = ::openat(fd, "deep.txt", O_RDONLY);
    char buffer[16] = {};
    if (file >= 0) copied.assign(buffer, static_cast<std::size_t>(std::max<ssize_t>(0, ::read(file, buffer, sizeof buffer))));
    if (file >= 0) ::close(file);
    ::close(fd);
  }
  EXPECT_EQ(Get("b/top.txt"), "top");
  if (copied == "deep") {
    EXPECT_EQ(Count(log, "Sync Success!"), 1) << ::testing::PrintToString(Titles(log));
  } else {
    ADD_FAILURE() << "the deep file was not copied; log: " << ::testing::PrintToString(Titles(log));
    EXPECT_EQ(Count(log, "Sync Success!"), 0);
  }
  // A tree this deep is removed from the inside out: a removal by path cannot reach it.
  const std::function<void(int, int)> removeBelow = [&](int parent, int level) {
    if (level == depth) return;
    const int fd = ::openat(parent, component.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
      removeBelow(fd, level + 1);
      ::unlinkat(fd, "deep.txt", 0);
      ::close(fd);
    }
    ::unlinkat(parent, component.c_str(), AT_REMOVEDIR);
  };
  for (const char* side : {"a", "b"}) {
    const int root = ::open((dir / side).c_str(), O_RDONLY | O_DIRECTORY);
    if (root < 0) continue;
    removeBelow(root, 0);
    ::close(root);
  }
}

TEST_F(Synchronise, StatusAfterARun) {
  TSyncItem& rule = MakeRule({"a", "b"});
  Put("a/1.txt", "1");
  Put("a/2.txt", "2");
  Put("a/d/3.txt", "3");
  Sync(rule);
  const TCurrentStatus status = service->CurrentStatus();
  EXPECT_EQ(status.StatusName, "Writing File Map to disk");
  EXPECT_EQ(status.TotalFiles, 2);
  EXPECT_EQ(status.CurrentFile, 2);
  EXPECT_EQ(status.TotalFolders, 1);
  EXPECT_EQ(status.FolderName, "d");
  EXPECT_EQ(status.WorkFileName, "None");
}

}  // namespace
}  // namespace orvel
