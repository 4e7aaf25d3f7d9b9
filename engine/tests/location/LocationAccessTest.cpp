/*
 * Checks TLocationAccess, the static entry point through which the engine lists, hashes, copies
 * and deletes on a location, using the temporary folder, service and helpers of SyncFixture. The
 * tests cover: FTP sub-folder addresses; blocking every storage operation on unreachable or
 * offline locations; name filters and tree order in listings; the index loaded when a location is
 * added; hash size limits that depend on the location type; write protection; deleting read-only
 * content; and copies that survive a write failure or a killed process. The last two fork a child
 * so that its limits and its death do not reach the test process.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>

#include "engine/location/LocationAccess.h"
#include "engine/location/LocationUnreachable.h"
#include "engine/run/RuleRun.h"
#include "engine/tests/SyncFixture.h"

namespace orvel {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;
using testing::ReadFile;

class LocationAccess : public testing::SyncFixture {
protected:
  // Builds a location on the fixture folder of that name; the concatenations below show Folder
  // returns the path with a trailing separator.
  TSyncFolder Local(const std::string& folder, TFolderType type = TFolderType::Directory) {
    TSyncFolder location;
    location.FolderType = type;
    location.Location = Folder(folder);
    return location;
  }
};

// A sub-folder of an FTP location is the parent's server and account at the joined path; the
// listing's path never goes through the text of the parent again.
TEST(LocationAccessFtp, SubFolderIsTheParentsAddressOneFolderDown) {
  TSyncFolder parent;
  parent.FolderType = TFolderType::FTP;
  // The location text is port$user:password@host/path.
  parent.SetLocation("2121$anna:secret@ftp.example.org/backup/");
  TSyncFolder sub;
  // ApplySubItem gets the parent and the path as listed, and builds the child from the parent's
  // parsed parts plus that path.
  TLocationAccess::ApplySubItem(parent, sub, "/backup/photos/");
  EXPECT_EQ(sub.FolderType, TFolderType::FTP);
  EXPECT_EQ(sub.Location, "2121$anna:secret@ftp.example.org/backup/photos/");
  EXPECT_EQ(sub.FtpAddress(), (TFtpAddress{"anna", "secret", "ftp.example.org", 2121, "/backup/photos/"}));
  // DisplayText masks the password but keeps every other part.
  EXPECT_EQ(sub.DisplayText(), "2121$anna:****@ftp.example.org/backup/photos/");

  // A location with no type set is handled as a local Directory.
  TSyncFolder share;
  share.Location = "/srv/share/";
  TSyncFolder local;
  TLocationAccess::ApplySubItem(share, local, "/srv/share/sub/");
  EXPECT_EQ(local.FolderType, TFolderType::Directory);
  EXPECT_EQ(local.Location, "/srv/share/sub/");
  // Its operations are confined to the location's own folder, however deep the walk goes.
  EXPECT_EQ(local.TopLocation, "/srv/share/");
  TSyncFolder deeper;
  TLocationAccess::ApplySubItem(local, deeper, "/srv/share/sub/deeper/");
  // The deeper child copies TopLocation from its parent, which is the outermost location, and not
  // the parent's own Location.
  EXPECT_EQ(deeper.TopLocation, "/srv/share/");
}

TEST_F(LocationAccess, ReachabilityFollowsTheParentFolder) {
  TSyncFolder location = Local("parent/missing");
  std::filesystem::create_directories(dir / "parent");
  // The folder itself is missing, but its parent exists, so the location counts as reachable and
  // CreateLocation can make it.
  EXPECT_TRUE(TLocationAccess::Accessibile(location));
  EXPECT_FALSE(TLocationAccess::LocationExists(location));
  TLocationAccess::CreateLocation(location);
  EXPECT_TRUE(TLocationAccess::LocationExists(location));
  // Neither the folder nor its parent exists.
  EXPECT_FALSE(TLocationAccess::Accessibile(Local("nowhere/at/all")));
}

// A location its run found unreachable (or holds offline) fails every operation on its storage the
// same way, although the folder is there: nothing is read from or written to it.
TEST_F(LocationAccess, UnreachableLocationFailsEveryOperation) {
  Put("loc/a.txt", "a");
  Put("loc/sub/b.txt", "b");
  Put("other/c.txt", "c");
  // Both flags must block storage access in the same way.
  for (const bool heldOffline : {false, true}) {
    SCOPED_TRACE(heldOffline ? "held offline" : "unreachable");
    TSyncFolder location = Local("loc");
    (heldOffline ? location.HeldOffline : location.Unreachable) = true;
    TSyncFolder other = Local("other");
    TNameList files, folders;
    TListedFacts facts;
    bool failed = false;
    TFileResult file;
    // A real file of size 1, so a hash attempt would have something to read if it were not
    // blocked.
    file.FilePath = Folder("loc") + "a.txt";
    file.Size = 1;
    const std::vector<std::pair<const char*, std::function<void()>>> operations{
        {"exists", [&] { TLocationAccess::LocationExists(location); }},
        {"create", [&] { TLocationAccess::CreateLocation(location); }},
        {"list files", [&] { TLocationAccess::GetFiles(location, *service, {}); }},
        {"list folders", [&] { TLocationAccess::GetDirectories(location, *service, {}); }},
        {"list both", [&] { TLocationAccess::GetContent(location, *service, {}, {}, files, folders, failed); }},
        {"scan", [&] { TLocationAccess::ScanContent(location, *service, files, folders, facts, failed); }},
        {"walk", [&] { TLocationAccess::GetFileNetwork(location, *service, {}, {}, {}); }},
        {"name", [&] { TLocationAccess::NameResolves(location, "a.txt"); }},
        {"hash", [&] { TLocationAccess::LoadFileHash(location, *service, file, false); }},
        {"copy from", [&] { TLocationAccess::CopyFileTo(location, *service, "a.txt", other, {}); }},
        {"copy to", [&] { TLocationAccess::CopyFileTo(other, *service, "c.txt", location, {}); }},
        {"delete file", [&] { TLocationAccess::DeleteFile(location, *service, "a.txt"); }},
        {"delete folder", [&] { TLocationAccess::DeleteDirectory(location, *service, "sub"); }},
    };
    // Each operation has to throw TLocationUnreachable, not return an empty or partial result.
    for (const auto& [name, operation] : operations) EXPECT_THROW(operation(), TLocationUnreachable) << name;
    // These two queries answer "not reachable" and "not there" instead of throwing.
    EXPECT_FALSE(TLocationAccess::Accessibile(location));
    EXPECT_FALSE(TLocationAccess::GetFileInformation(location, "a.txt").FileDoesExist);
    // The files on disk are untouched, and no copy went either way.
    EXPECT_TRUE(std::filesystem::exists(dir / "loc/a.txt"));
    EXPECT_TRUE(std::filesystem::exists(dir / "loc/sub/b.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir / "loc/c.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir / "other/a.txt"));
  }
}

// A name longer than the file system takes names no file here: looking it up answers "missing"
// instead of failing the caller; writing it fails that one copy.
TEST_F(LocationAccess, OverLongNameIsNoFileHere) {
  Put("loc/a.txt", "a");
  Put("other/a.txt", "a");
  TSyncFolder location = Local("loc");
  TSyncFolder other = Local("other");
  // 5000 characters is longer than a file system allows for one name.
  const std::string name(5000, 'n');
  EXPECT_FALSE(TLocationAccess::GetFileInformation(location, name).FileDoesExist);
  EXPECT_FALSE(TLocationAccess::GetFileInformation(location, "sub/" + name + "/a.txt").FileDoesExist);
  EXPECT_FALSE(TLocationAccess::NameResolves(location, name));
  // Deleting the name is skipped rather than failed.
  EXPECT_EQ(TLocationAccess::DeleteFile(location, *service, name), TItemResult::Skipped);
  // Writing the name throws std::system_error, which fails only this one copy.
  EXPECT_THROW(TLocationAccess::CopyFileTo(other, *service, name, location, {}), std::system_error);
  EXPECT_EQ(Get("loc/a.txt"), "a");
}

TEST_F(LocationAccess, ListingFiltersAndTreeOrder) {
  Put("loc/a.txt", "");
  Put("loc/.hidden", "");
  Put("loc/skip/inner.txt", "");
  Put("loc/keep/skip/deep.txt", "");
  Put("loc/keep/k.txt", "");
  TSyncFolder location = Local("loc");
  // No filter lists every direct file, hidden ones included.
  EXPECT_THAT(TLocationAccess::GetFiles(location, *service, {}),
              UnorderedElementsAre(Folder("loc") + "a.txt", Folder("loc") + ".hidden"));
  // The "*.*" filter matches every file name here, even ".hidden", so nothing is left.
  EXPECT_TRUE(TLocationAccess::GetFiles(location, *service, {"*.*"}).empty());
  // An exact name removes just that file.
  EXPECT_THAT(TLocationAccess::GetFiles(location, *service, {"a.txt"}), ElementsAre(Folder("loc") + ".hidden"));
  EXPECT_EQ(TLocationAccess::GetDirectories(location, *service, {"*.*"}).size(), 2u);  // only "*" hides folders
  EXPECT_TRUE(TLocationAccess::GetDirectories(location, *service, {"*"}).empty());

  // The exclusion holds at the first level only.
  const TNameList folders = TLocationAccess::GetDirectoryNetwork(location, *service, {}, {"skip"});
  EXPECT_THAT(folders, UnorderedElementsAre(Folder("loc") + "keep/", Folder("loc") + "keep/skip/"));
  // The third list is the folder exclusion, so "skip/inner.txt" is left out while
  // "keep/skip/deep.txt" stays.
  const TNameList files = TLocationAccess::GetFileNetwork(location, *service, {}, {}, {"skip"});
  EXPECT_THAT(files, UnorderedElementsAre(Folder("loc") + "a.txt", Folder("loc") + ".hidden",
                                          Folder("loc") + "keep/k.txt", Folder("loc") + "keep/skip/deep.txt"));
  // Direct entries come before the tree below them.
  EXPECT_EQ(std::count_if(files.begin(), files.begin() + 2,
                          [](const std::string& f) { return f.find("keep/") == std::string::npos; }),
            2);
  // A folder that cannot be listed fails the listing, not the whole run.
  TSyncFolder missing = Local("loc/none");
  bool failed = false;
  // The optional flag reports the failure while the call returns an empty list instead of
  // throwing.
  EXPECT_TRUE(TLocationAccess::GetFiles(missing, *service, {}, &failed).empty());
  EXPECT_TRUE(failed);
}

TEST_F(LocationAccess, IndexIsBuiltOnlyForAnExistingFolder) {
  Put("loc/a.txt", "");
  Put("loc/sub/b.txt", "");
  TSyncItem rule;
  // The InitiateSync option makes AddLocation read the folder and fill its index at once.
  TLocationAccess::AddLocation(rule, Folder("loc"), TFolderType::Directory, {TLocationMakeOption::InitiateSync},
                               *service);
  const TSyncFolder& location = rule.Locations[0];
  EXPECT_TRUE(location.LastSyncLoaded);
  // LastSyncFiles holds direct files only, LastSyncSubFile the whole tree, and
  // LastSyncSubDirectory folders with a trailing separator.
  EXPECT_THAT(location.LastSyncFiles, ElementsAre(Folder("loc") + "a.txt"));
  EXPECT_THAT(location.LastSyncSubFile, UnorderedElementsAre(Folder("loc") + "a.txt", Folder("loc") + "sub/b.txt"));
  EXPECT_THAT(location.LastSyncSubDirectory, ElementsAre(Folder("loc") + "sub/"));
  // Adding the same folder to the rule a second time throws std::invalid_argument.
  EXPECT_THROW(rule.AddLocation(Folder("loc"), TFolderType::Directory, {TLocationMakeOption::InitiateSync}),
               std::invalid_argument);

  TSyncFolder missing = Local("loc/none");
  missing.LastSyncSubFile = {"kept"};
  // For a missing folder, InitiateSync leaves the index unloaded and keeps whatever it held
  // before.
  TLocationAccess::InitiateSync(missing, *service, {}, {});
  EXPECT_FALSE(missing.LastSyncLoaded);
  EXPECT_THAT(missing.LastSyncSubFile, ElementsAre("kept"));
}

TEST_F(LocationAccess, DeletedEntriesNeedALoadedIndexAndAReachableLocation) {
  std::filesystem::create_directories(dir / "loc");
  TSyncFolder location = Local("loc");
  location.LastSyncFiles = {Folder("loc") + "a", Folder("loc") + "b"};
  // The index is not marked loaded, so no file counts as deleted, although "b" is not in the
  // current list.
  EXPECT_TRUE(TLocationAccess::GetDeletedFiles(location, {Folder("loc") + "a"}).empty());
  location.LastSyncLoaded = true;
  // Once loaded, index entries missing from the current list, here "b", are reported as deleted.
  EXPECT_THAT(TLocationAccess::GetDeletedFiles(location, {Folder("loc") + "a"}), ElementsAre(Folder("loc") + "b"));
}

TEST_F(LocationAccess, HashLimitsDependOnTheLocationType) {
  Put("loc/file.bin", "0123456789");
  // The 10-byte file is above the local limit of 9 and below the server limit of 100.
  service->SetMaxHashSize(9);
  service->SetMaxServerHashSize(100);
  struct Case {
    TFolderType type;
    bool hashed;
  } cases[] = {{TFolderType::Directory, false}, {TFolderType::Network, true}};
  for (const auto& c : cases) {
    TSyncFolder location = Local("loc", c.type);
    TFileResult info = TLocationAccess::GetFileInformation(location, "file.bin");
    ASSERT_TRUE(info.FileDoesExist);
    EXPECT_EQ(info.Size, 10);
    TLocationAccess::LoadFileHash(location, *service, info, false);
    EXPECT_EQ(info.MD5Hash.empty(), !c.hashed);
    // Hash is added as a way to compare only when a hash was computed.
    EXPECT_EQ(info.CanCompareBy.Contains(TFileCompares::Hash), c.hashed);
  }
  // With hash logging on, hashing adds a log entry with the file and its folder.
  service->SetLogsHash(true);
  TSyncFolder network = Local("loc", TFolderType::Network);
  TFileResult info = TLocationAccess::GetFileInformation(network, "file.bin");
  TLocationAccess::LoadFileHash(network, *service, info, false);
  EXPECT_EQ(info.MD5Hash, "781e5e245d69b566979b86e28d23f2c7");
  const auto log = service->Log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0].Title, "File hash calculation");
  EXPECT_EQ(log[0].Text, "Calculating file hash for file \"" + Folder("loc") + "file.bin\" from \"" + Folder("loc") + "\"");
  EXPECT_FALSE(TLocationAccess::GetFileInformation(Local("loc"), "missing.bin").FileDoesExist);
}

TEST_F(LocationAccess, ReadOnlyTargetsRefuseWrites) {
  Put("src/f.txt", "new");
  Put("dst/f.txt", "old");
  TSyncFolder source = Local("src");
  TSyncFolder target = Local("dst");
  // OnlyReadFrom makes the location read-only for copies and deletes.
  target.LocationMode = TLocationMode::OnlyReadFrom;
  TLocationAccess::CopyFileTo(source, *service, "f.txt", target, {});
  TLocationAccess::DeleteFile(target, *service, "f.txt");
  TLocationAccess::DeleteDirectory(target, *service, "sub");
  EXPECT_EQ(Get("dst/f.txt"), "old");
  const auto log = service->Log();
  // Each refused call adds one warning, and the log lists the newest first: log[2] is the copy,
  // which ran first.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[2].Title, "Can't copy file \"f.txt\". Location is write-protected!");
  EXPECT_EQ(log[2].Text, "The location \"" + Folder("dst") + "\" is a read-only location!");
  EXPECT_EQ(log[1].Title, "Can't delete file \"f.txt\". Location is write-protected!");
  EXPECT_EQ(log[0].Title, "Can't delete folder \"sub\". Location is write-protected!");
  for (const auto& entry : log) EXPECT_EQ(entry.Mode, TLogMode::Warning);
}

TEST_F(LocationAccess, EraseRemovesReadOnlyContent) {
  Put("loc/tree/ro.txt", "x");
  // The file is read-only and its folder lacks write permission, so its entry cannot be removed
  // without changing permissions first; DeleteDirectory must still remove the whole tree.
  std::filesystem::permissions(dir / "loc/tree/ro.txt", std::filesystem::perms::owner_read);
  std::filesystem::permissions(dir / "loc/tree", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  TSyncFolder location = Local("loc");
  TLocationAccess::DeleteDirectory(location, *service, "tree");
  EXPECT_FALSE(Has("loc/tree"));
  Put("loc/gone.txt", "x");
  TLocationAccess::DeleteFile(location, *service, "gone.txt");
  EXPECT_FALSE(Has("loc/gone.txt"));
  // Already gone, e.g. the same folder named twice in a rule: nothing to do, no error.
  EXPECT_NO_THROW(TLocationAccess::DeleteFile(location, *service, "never-there.txt"));
  EXPECT_NO_THROW(TLocationAccess::DeleteDirectory(location, *service, "no-such-folder"));
}

// A copy that cannot be written (a full disk, here a file-size limit) logs the failure, keeps the
// old target and leaves no temporary file; the run goes on.
TEST_F(LocationAccess, FailedCopyLosesNothing) {
  // A rule that syncs the folders "a" and "b".
  TSyncItem& rule = MakeRule({"a", "b"});
  Put("a/big.bin", std::string(256 * 1024, 'n'));
  Put("b/big.bin", "old content");
  Put("a/small.txt", "fits");
  // An older date on the target makes the source's version the one to copy.
  SetMTime("b/big.bin", 1600000000);
  // Forking keeps the file-size limit set below inside the child process only.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
    // process.
    std::signal(SIGXFSZ, SIG_IGN);
    // 64 KiB is below the 256 KiB big.bin but above small.txt, so only one copy fails.
    rlimit limit{64 * 1024, 64 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    // Each nonzero code names the check that failed, because the parent sees only the exit status.
    int code = 0;
    try {
      const auto log = Sync(rule);
      const TLog* failed = Find(log, "File Copy Failed!");
      if (!failed || failed->Mode != TLogMode::Warning) code = 10;
      else if (failed->Text != "Failed file copy from \"" + Folder("a") + "big.bin\", to \"" + Folder("b") + "big.bin\".")
        code = 11;
      else if (Find(log, "Sync Success!") != nullptr || Find(log, "Sync finished with errors") == nullptr) code = 12;
    } catch (...) {
      code = 13;
    }
    // _exit ends the child without running exit handlers or static destructors it shares with the
    // test process.
    _exit(code);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Get("b/big.bin"), "old content");
  EXPECT_EQ(Get("b/small.txt"), "fits");
  // Files whose names contain ".~orvel-" are the copy's temporary files, and none may be left.
  for (const auto& entry : std::filesystem::directory_iterator(dir / "b"))
    EXPECT_EQ(entry.path().filename().string().find(".~orvel-"), std::string::npos) << entry.path();
}

// A run killed in the middle of copying a large file leaves the target either old or new.
TEST_F(LocationAccess, KilledRunLeavesTheTargetWhole) {
  TSyncItem& rule = MakeRule({"a", "b"});
  // A 32 MiB source, so the copy is still running when the child is killed.
  Put("a/video.bin", std::string(32 * 1024 * 1024, 'v'));
  Put("b/video.bin", "the old video");
  SetMTime("b/video.bin", 1600000000);
  // The child writes one byte to this pipe to tell the parent the copy has started.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    // Slow the copy down and tell the parent once it is under way.
    service->SetCopyProgressListener([&](std::int64_t bytes) {
      if (bytes > 0) {
        const char byte = 1;
        [[maybe_unused]] auto written = write(ready[1], &byte, 1);
      }
      usleep(200 * 1000);
    });
    TRuleRun(*service).Syncronise(rule);
    _exit(0);
  }
  close(ready[1]);
  char byte = 0;
  // Blocks until the child reports copied bytes.
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  // SIGKILL gives the child no chance to clean up, so the target's state depends only on how the
  // copy is written.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(ready[0]);
  EXPECT_EQ(Get("b/video.bin"), "the old video");

  // The next run removes the leftover and completes the copy.
  Sync(rule);
  // The next run finishes the copy at the full 32 MiB.
  EXPECT_EQ(std::filesystem::file_size(dir / "b/video.bin"), 32u * 1024 * 1024);
  for (const auto& entry : std::filesystem::directory_iterator(dir / "b"))
    EXPECT_EQ(entry.path().filename().string().find(".~orvel-"), std::string::npos) << entry.path();
}

}  // namespace
}  // namespace orvel
