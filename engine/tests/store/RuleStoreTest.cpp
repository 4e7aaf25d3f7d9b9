/*
 * Exercises how TRuleStore stores rules on disk: a folder named by the rule's ten-character
 * identifier, holding rule.ini and one locationN.ini per location. Tests save through TRuleStore
 * or the service, then reload into a fresh TSyncItem with only Identifier set and compare either
 * file bytes or fields. They cover exact round trips and the key names written, merging with
 * unknown keys, and gaps and stray files among location files. Also covered are replacing the
 * location files as a set, defaults for malformed input, identifiers, CopyTo, and index names the
 * INI format cannot hold as they stand.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "engine/service/SyncService.h"
#include "engine/store/RuleStore.h"
#include "engine/tests/EngineFixture.h"
#include "util/AtomicFile.h"
#include "util/DateTime.h"
#include "util/Strings.h"

namespace orvel {
namespace {

using testing::ReadFile;
using testing::WriteFile;

class RuleStore : public testing::EngineFixture {
protected:
  // Builds a rule with non-default values in every section, two locations and a three-entry index
  // on location 0 (two files, one folder), so round trips touch each stored key.
  TSyncItem SampleRule() {
    TSyncItem rule;
    rule.Name = "Photos";
    rule.Description = "Camera to NAS";
    rule.SyncOnDeviceDisconnect = true;
    rule.RequireConfirmation = true;
    rule.ClearIndexOnDisconnect = true;
    rule.MaxRetries = 3;
    rule.SyncSchedule = TSyncTime::RepeatEvery;
    rule.RepeatType = TRepeatEvery::Hours;
    rule.RepeatEvery = 6;
    rule.ExeptFileNames = {"Thumbs.db", "desktop.ini"};
    rule.ExeptFileExt = {".tmp"};
    rule.LastSyncDateTime = EncodeDateTime({2026, 11, 30, 18, 45, 12});
    rule.AddLocation("/media/camera", TFolderType::Directory, {});
    rule.AddLocation("/mnt/nas/photos/", TFolderType::Network, {});
    rule.Locations[1].LocationMode = TLocationMode::OnlyWriteTo;
    rule.Locations[0].LastSyncSubFile = {"/media/camera/a.jpg", "/media/camera/2026/b.jpg"};
    rule.Locations[0].LastSyncSubDirectory = {"/media/camera/2026/"};
    return rule;
  }

  // LoadRule fills a rule picked by Identifier alone, so the result shows only what the files
  // hold.
  TSyncItem Reload(const std::string& id) {
    TSyncItem rule;
    rule.Identifier = id;
    TRuleStore(*service).LoadRule(rule);
    return rule;
  }
};

TEST_F(RuleStore, RuleFilesRoundTripByteForByte) {
  TSyncItem rule = SampleRule();
  // SaveRule gives a rule with no identifier a ten-character one, which the test then reads from
  // rule.Identifier.
  TRuleStore(*service).SaveRule(rule);
  const std::string id = rule.Identifier;
  ASSERT_EQ(id.size(), 10u);
  const auto folder = RuleFolder(id);
  const std::string ruleIni = ReadFile(folder / "rule.ini");
  const std::string location0 = ReadFile(folder / "location0.ini");
  const std::string location1 = ReadFile(folder / "location1.ini");

  TSyncItem loaded = Reload(id);
  // Deleting the folder before saving the loaded copy makes the byte comparison depend only on the
  // loaded fields and not on leftover files.
  std::filesystem::remove_all(folder);
  TRuleStore(*service).SaveRule(loaded);
  EXPECT_EQ(ReadFile(folder / "rule.ini"), ruleIni);
  EXPECT_EQ(ReadFile(folder / "location0.ini"), location0);
  EXPECT_EQ(ReadFile(folder / "location1.ini"), location1);

  EXPECT_EQ(loaded.Name, "Photos");
  EXPECT_TRUE(loaded.ClearIndexOnDisconnect);
  EXPECT_EQ(loaded.SyncSchedule, TSyncTime::RepeatEvery);
  EXPECT_EQ(loaded.RepeatType, TRepeatEvery::Hours);
  EXPECT_EQ(loaded.RepeatEvery, 6);
  EXPECT_EQ(loaded.ExeptFileNames, rule.ExeptFileNames);
  EXPECT_DOUBLE_EQ(loaded.LastSyncDateTime, rule.LastSyncDateTime);
  ASSERT_EQ(loaded.LocationCount(), 2);
  EXPECT_EQ(loaded.Locations[0].Location, "/media/camera/");
  EXPECT_EQ(loaded.Locations[1].FolderType, TFolderType::Network);
  EXPECT_EQ(loaded.Locations[1].LocationMode, TLocationMode::OnlyWriteTo);
  // The index saved as LastSyncSubFile and LastSyncSubDirectory loads into LastSyncFiles and
  // LastSyncDirectories, with LastSyncLoaded set.
  EXPECT_TRUE(loaded.Locations[0].LastSyncLoaded);
  EXPECT_EQ(loaded.Locations[0].LastSyncFiles, std::vector<std::string>{"/media/camera/a.jpg"});
  EXPECT_EQ(loaded.Locations[0].LastSyncDirectories, std::vector<std::string>{"/media/camera/2026/"});
}

TEST_F(RuleStore, RuleIniHoldsTheStoredKeys) {
  TSyncItem rule = SampleRule();
  rule.ExeptFolderNames.clear();
  TRuleStore(*service).SaveRule(rule);
  const std::string text = ReadFile(RuleFolder(rule.Identifier) / "rule.ini");
  // The expected lines pin the stored ordinals: RepeatEvery is Schedule=4, Hours is Repeat=1,
  // Network is Foler Type=2 and OnlyWriteTo is Location Mode=2. Lists are joined with "|", and the
  // cleared folder list is written as "Folder=" with nothing after it.
  for (const char* line : {"[Detalies]", "Name=Photos", "[Configuration]", "Sync Device Disconnect=1",
                           "Require Confirm=1", "Max retry=3", "Disable Delete=0", "Clear Index Disconnect=1",
                           "[Time Triggers]", "Schedule=4", "Repeat=1", "Repeat-every=6", "[Info]",
                           "Files=Thumbs.db|desktop.ini", "Folder=\n", "File Extensions=.tmp"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  const std::string location = ReadFile(RuleFolder(rule.Identifier) / "location1.ini");
  for (const char* line : {"Location=/mnt/nas/photos/", "Foler Type=2", "Location Mode=2"})
    EXPECT_NE(location.find(line), std::string::npos) << line;
}

TEST_F(RuleStore, SaveDataKeepsUnknownKeysAndLeavesLastSyncAlone) {
  const auto folder = RuleFolder("RULE000001");
  // rule.ini already holds a Last Sync value that cannot be parsed and a key the store does not
  // know. SaveData must keep both, so it does not rewrite Last Sync.
  WriteFile(folder / "rule.ini", "[Info]\nLast Sync=garbage\nMine=kept\n");
  TSyncItem rule;
  rule.Identifier = "RULE000001";
  rule.Name = "x";
  TRuleStore(*service).SaveData(rule);
  const std::string text = ReadFile(folder / "rule.ini");
  EXPECT_NE(text.find("Mine=kept"), std::string::npos);
  EXPECT_NE(text.find("Last Sync=garbage"), std::string::npos);
}

TEST_F(RuleStore, ListSplittingKeepsEmptyTrailingElements) {
  // An empty string gives no elements, but each "|" adds one element even when the part after it
  // is empty: "a|b|" gives three and "|" gives two.
  EXPECT_EQ(SplitList(""), std::vector<std::string>{});
  EXPECT_EQ(SplitList("a|b"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(SplitList("a|b|"), (std::vector<std::string>{"a", "b", ""}));
  EXPECT_EQ(SplitList("|"), (std::vector<std::string>{"", ""}));
  // JoinList keeps an empty middle element, writing it as "||".
  EXPECT_EQ(JoinList({"a", "", "b"}), "a||b");
}

TEST_F(RuleStore, LocationFileGapAndExtraFilesCountAsLocations) {
  // location0 and location2 exist but location1 does not; the gap still counts, giving three
  // locations, and the missing one takes the Directory and AllAccess defaults.
  const auto folder = RuleFolder("GAPRULE001");
  WriteFile(folder / "rule.ini", "[Detalies]\nName=gap\n");
  WriteFile(folder / "location0.ini", "[Detalies]\nLocation=/a/\n");
  // Hand-written without the final "/": copies must still go into the folder, not beside it.
  WriteFile(folder / "location2.ini", "[Detalies]\nLocation=/c\nFoler Type=2\n");
  // Location-backup.ini is not in the locationN.ini form and does not count; a folder whose name
  // starts with "location" does not count either.
  WriteFile(folder / "Location-backup.ini", "[Detalies]\nLocation=/ignored/\n");
  std::filesystem::create_directories(folder / "locations-folder");  // folders do not count
  const TSyncItem rule = Reload("GAPRULE001");
  ASSERT_EQ(rule.LocationCount(), 3);
  EXPECT_EQ(rule.Locations[0].Location, "/a/");
  EXPECT_EQ(rule.Locations[1].Location, "");
  EXPECT_EQ(rule.Locations[1].FolderType, TFolderType::Directory);
  EXPECT_EQ(rule.Locations[1].LocationMode, TLocationMode::AllAccess);
  EXPECT_EQ(rule.Locations[2].FolderType, TFolderType::Network);
  // The final "/" missing from the file is added on load.
  EXPECT_EQ(rule.Locations[2].Location, "/c/");
}

TEST_F(RuleStore, SaveLocationsReplacesStaleLocationFiles) {
  TSyncItem rule = SampleRule();
  TRuleStore(*service).SaveRule(rule);
  const auto folder = RuleFolder(rule.Identifier);
  // A stray file with another case and extension sits in the rule folder; SaveLocations must
  // remove it along with location1.ini but keep rule.ini.
  WriteFile(folder / "LOCATION9.bak", "old");
  rule.DeleteLocation(1);
  // Deleting at an index past the end leaves the rule as it is.
  rule.DeleteLocation(1);  // past the end: nothing
  ASSERT_EQ(rule.LocationCount(), 1);
  TRuleStore(*service).SaveLocations(rule);
  EXPECT_TRUE(std::filesystem::exists(folder / "location0.ini"));
  EXPECT_FALSE(std::filesystem::exists(folder / "location1.ini"));
  EXPECT_FALSE(std::filesystem::exists(folder / "LOCATION9.bak"));
  EXPECT_TRUE(std::filesystem::exists(folder / "rule.ini"));
}

TEST_F(RuleStore, OnSaveItemRunsOncePerIndexEntry) {
  TSyncItem rule = SampleRule();
  int calls = 0;
  // OnSaveItem runs once per stored index entry across all locations; SampleRule has two files and
  // one folder, hence 3.
  rule.OnSaveItem = [&] { ++calls; };
  TRuleStore(*service).SaveLocations(rule);
  EXPECT_EQ(calls, 3);
}

// Malformed rule folders: the engine keeps going, never crashes, and uses defaults.
TEST_F(RuleStore, MalformedFilesLoadWithDefaults) {
  // Five rule folders, each broken differently: text that is not INI, repeated keys, non-numeric
  // values, out-of-range ordinals, and a bad date together with a repeated index key.
  struct Case {
    const char* name;
    const char* ruleIni;
    const char* locationIni;
  } cases[] = {
      {"GARBAGE001", "\x01\x02 not ini at all\n===\n[\n]]\n", "[Detalies\nLocation\n"},
      {"DUPKEYS001", "[Detalies]\nName=first\nName=second\n", "[Detalies]\nLocation=/one/\nLocation=/two/\n"},
      {"NONNUM0001", "[Time Triggers]\nSchedule=weekly\nRepeat-every=12x\n[Configuration]\nMax retry=\n",
       "[Detalies]\nFoler Type=ftp\nLocation Mode=-1\n"},
      {"RANGE00001", "[Time Triggers]\nSchedule=99\nRepeat=-3\n", "[Detalies]\nFoler Type=7\nLocation Mode=3\n"},
      {"BADDATE001", "[Info]\nLast Sync=31/31/31 99:99:99\n", "[Indexed-Files]\n0=/x/a\n0=/x/b\n"},
  };
  for (const auto& c : cases) {
    WriteFile(RuleFolder(c.name) / "rule.ini", c.ruleIni);
    WriteFile(RuleFolder(c.name) / "location0.ini", c.locationIni);
  }
  // LoadRules must return normally here and keep all five rules.
  service->LoadRules();
  ASSERT_EQ(service->RuleCount(), 5);
  for (const auto& rule : service->Rules()) {
    SCOPED_TRACE(rule.Identifier);
    ASSERT_EQ(rule.LocationCount(), 1);
    const TSyncFolder& location = rule.Locations[0];
    if (rule.Identifier == "DUPKEYS001") {
      // With a repeated key, the first value is the one read.
      EXPECT_EQ(rule.Name, "first");
      EXPECT_EQ(location.Location, "/one/");
    } else if (rule.Identifier == "BADDATE001") {
      // An unparseable Last Sync reads as 0.0, and both entries under the repeated index key 0 are
      // kept in file order.
      EXPECT_EQ(rule.LastSyncDateTime, 0.0);
      EXPECT_EQ(location.LastSyncSubFile, (std::vector<std::string>{"/x/a", "/x/b"}));
    } else {
      // The other cases fall back to Manual, Minutes, 0, Directory and AllAccess. "weekly" and
      // "12x" are not numbers, Schedule=99 and Foler Type=7 are out of range, and Location Mode=-1
      // or 3 is rejected.
      EXPECT_EQ(rule.SyncSchedule, TSyncTime::Manual);
      EXPECT_EQ(rule.RepeatType, TRepeatEvery::Minutes);
      EXPECT_EQ(rule.RepeatEvery, 0);
      EXPECT_EQ(rule.MaxRetries, 0);
      EXPECT_EQ(location.FolderType, TFolderType::Directory);
      EXPECT_EQ(location.LocationMode, TLocationMode::AllAccess);
    }
    // IsRecursed and AttemptsRan are not read from the files and keep their initial values.
    EXPECT_FALSE(rule.IsRecursed);
    EXPECT_EQ(rule.AttemptsRan, 0);
  }
}

TEST_F(RuleStore, UnreadableRuleIsLeftOutAndUntouched) {
  TSyncItem good = SampleRule();
  TRuleStore(*service).SaveRule(good);
  const auto bad = RuleFolder("BADRULE001");
  // A folder where rule.ini should be makes that rule unreadable. LoadRules then throws
  // runtime_error yet still keeps the readable rule, and the plain file in Rules is not taken as a
  // rule.
  std::filesystem::create_directories(bad / "rule.ini");  // a folder where the file should be
  WriteFile(dir / "data/Rules/stray-file", "not a rule folder");
  EXPECT_THROW(service->LoadRules(), std::runtime_error);
  ASSERT_EQ(service->RuleCount(), 1);
  EXPECT_EQ(service->Rules()[0].Identifier, good.Identifier);
  // WriteRules must leave the folder of the rule it left out untouched.
  service->WriteRules();
  EXPECT_TRUE(std::filesystem::is_directory(bad / "rule.ini"));
}

TEST_F(RuleStore, CopyToCopiesEverythingButTransientFields) {
  TSyncItem rule = SampleRule();
  rule.Identifier = "ABCDEFGHIJ";
  rule.AttemptsRan = 2;
  rule.IsRecursed = true;
  // CopyTo copies the identifier, AttemptsRan, the settings and the locations with their index,
  // but not IsRecursed or the OnSaveItem callback.
  rule.OnSaveItem = [] {};
  TSyncItem copy;
  rule.CopyTo(copy);
  EXPECT_EQ(copy.Identifier, "ABCDEFGHIJ");
  EXPECT_EQ(copy.AttemptsRan, 2);
  EXPECT_TRUE(copy.ClearIndexOnDisconnect);
  EXPECT_FALSE(copy.IsRecursed);
  EXPECT_FALSE(static_cast<bool>(copy.OnSaveItem));
  ASSERT_EQ(copy.LocationCount(), 2);
  EXPECT_EQ(copy.Locations[0].LastSyncSubFile, rule.Locations[0].LastSyncSubFile);
}

TEST_F(RuleStore, IdentifiersAreUniqueUpperCaseAndDigits) {
  TSyncItem rule;
  // A second call for the same rule returns the same identifier: ten characters, each A to Z or 0
  // to 9.
  const std::string id = TRuleStore(*service).GetIdentifier(rule);
  EXPECT_EQ(TRuleStore(*service).GetIdentifier(rule), id);
  ASSERT_EQ(id.size(), 10u);
  for (char c : id) EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) << id;
  // FindRuleIndex returns -1 when nothing matches, and its match is case sensitive.
  EXPECT_EQ(service->FindRuleIndex(""), -1);
  service->AddRule(rule);
  EXPECT_EQ(service->FindRuleIndex(id), 0);
  EXPECT_EQ(service->FindRuleIndex(LowerCase(id)), -1);
}

TEST_F(RuleStore, DeleteRuleRemovesItsFolder) {
  TSyncItem rule = SampleRule();
  TRuleStore(*service).SaveRule(rule);
  service->AddRule(rule);
  // DeleteRule removes both the rule and its folder; an index past the end throws
  // std::out_of_range.
  service->DeleteRule(0);
  EXPECT_EQ(service->RuleCount(), 0);
  EXPECT_FALSE(std::filesystem::exists(RuleFolder(rule.Identifier)));
  EXPECT_THROW(service->DeleteRule(0), std::out_of_range);
}

TEST_F(RuleStore, ReadAndWriteLocationCounts) {
  TSyncItem rule;
  // There is one AllAccess, one OnlyReadFrom and two OnlyWriteTo location. AllAccess counts as
  // both, so there are 2 read and 3 write locations.
  for (auto mode : {TLocationMode::AllAccess, TLocationMode::OnlyReadFrom, TLocationMode::OnlyWriteTo,
                    TLocationMode::OnlyWriteTo}) {
    // AddLocation returns the index of the location it appended.
    rule.Locations[static_cast<std::size_t>(rule.AddLocation({}))].LocationMode = mode;
  }
  EXPECT_EQ(rule.GetReadLocations(), 2);
  EXPECT_EQ(rule.GetWriteLocations(), 3);
  // The credential overload appends an FTP location in port$user:password@host/path/ form.
  rule.AddLocation("u", "p", "host", "/path/", 2121, {});
  EXPECT_EQ(rule.Locations.back().Location, "2121$u:p@host/path/");
  EXPECT_EQ(rule.Locations.back().FolderType, TFolderType::FTP);
}

// A write that fails part-way through the set of index files (a full disk at the second file)
// must leave every index as it was: a new location0.ini beside an old location1.ini would make
// the next run take files for deleted.
TEST_F(RuleStore, IndexFilesAreReplacedAsASetOrNotAtAll) {
  TSyncItem rule = SampleRule();
  TRuleStore(*service).SaveRule(rule);
  const auto folder = RuleFolder(rule.Identifier);
  const std::string before0 = ReadFile(folder / "location0.ini");
  const std::string before1 = ReadFile(folder / "location1.ini");

  rule.Locations[0].LastSyncSubFile = {"/media/camera/new.jpg"};
  rule.Locations[1].LastSyncSubFile = {"/mnt/nas/photos/new.jpg"};
  // The hook makes any write to a path ending in location1.ini fail with ENOSPC while
  // location0.ini succeeds. SaveLocations must throw, leave both files as they were and leave no
  // temp files behind.
  SetWriteFaultForTesting([](const std::string& path) { return path.ends_with("location1.ini") ? ENOSPC : 0; });
  EXPECT_THROW(TRuleStore(*service).SaveLocations(rule), std::runtime_error);
  // An empty function removes the hook so later writes succeed.
  SetWriteFaultForTesting({});
  EXPECT_EQ(ReadFile(folder / "location0.ini"), before0);
  EXPECT_EQ(ReadFile(folder / "location1.ini"), before1);
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    EXPECT_FALSE(IsTempFileName(entry.path().filename().string())) << entry.path();

  // With the hook gone, the same save succeeds and the new index reads back.
  TRuleStore(*service).SaveLocations(rule);
  EXPECT_EQ(Reload(rule.Identifier).Locations[1].LastSyncSubFile, std::vector<std::string>{"/mnt/nas/photos/new.jpg"});
}

// Names the INI format would trim or split are stored so that they read back exactly, and
// entries of older files (decimal keys) read as they always did, "%" included.
TEST_F(RuleStore, IndexEntriesKeepEveryName) {
  // The names have leading or trailing blanks, tabs, CR, LF, "%", "=", "[" and ";", and each must
  // read back exactly after a save and reload.
  const std::vector<std::string> names = {
      "/d/notes.txt ", "/d/ lead.txt", "/d/  ", "/d/tab\t", "/d/line\nbreak", "/d/cr\rin", "/d/100% sure ",
      "/d/a=b", "/d/[x]", "/d/;c", "/d/plain%20name", "/d/sub dir/"};
  TSyncItem rule;
  rule.AddLocation("/d/", TFolderType::Directory, {});
  rule.Locations[0].LastSyncSubFile = names;
  rule.Locations[0].LastSyncSubDirectory = {"/d/ folder /"};
  TRuleStore(*service).SaveRule(rule);
  const TSyncItem loaded = Reload(rule.Identifier);
  EXPECT_EQ(loaded.Locations[0].LastSyncSubFile, names);
  EXPECT_EQ(loaded.Locations[0].LastSyncSubDirectory, std::vector<std::string>{"/d/ folder /"});
  // Plain names stay readable as before.
  const std::string text = ReadFile(RuleFolder(rule.Identifier) / "location0.ini");
  // Names that need no encoding keep a plain decimal key and are stored as written: "/d/a=b" is
  // entry 7 and "/d/plain%20name" entry 10.
  EXPECT_NE(text.find("\n7=/d/a=b\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n10=/d/plain%20name\n"), std::string::npos) << text;

  TSyncItem old;
  old.Identifier = "OLDFILE001";
  // This file is written by hand with decimal keys. "%20" stays as written, blanks around
  // "/d/padded.txt" are trimmed on read, and a repeated key 0 adds an entry rather than replacing
  // one.
  WriteFile(RuleFolder(old.Identifier) / "location0.ini",
            "[Detalies]\nLocation=/d/\n\n[Indexed-Files]\n0=/d/50%20off\n1=  /d/padded.txt  \n0=/d/twice\n");
  TRuleStore(*service).LoadRule(old);
  EXPECT_EQ(old.Locations[0].LastSyncSubFile, (std::vector<std::string>{"/d/50%20off", "/d/padded.txt", "/d/twice"}));
}

}  // namespace
}  // namespace orvel
