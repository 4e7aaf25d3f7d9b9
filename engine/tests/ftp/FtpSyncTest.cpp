#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <optional>

#include "engine/ftp/FtpCacheName.h"
#include "engine/ftp/FtpConnection.h"
#include "engine/run/RuleRun.h"
#include "engine/tests/ftp/FtpServer.h"
#include "engine/tests/ftp/FtpSyncFixture.h"
#include "engine/tests/SyncFixture.h"
#include "util/AtomicFile.h"

namespace orvel {
namespace {

using testing::FtpServer;
using testing::ReadFile;
using testing::WriteFile;

// Rules with FTP locations against a real server of `kind` on 127.0.0.1.
using testing::FtpSyncFixture;

class FtpSync : public FtpSyncFixture {
protected:
  void SetUp() override { Serve(FtpServer::Kind::PureFtpd); }
};

// The same server folder named twice in a rule: the upload to the first makes the second equal,
// though the server keeps only whole seconds of the source's time. It is left as it is, quietly.
TEST_F(FtpSync, SameServerFolderTwiceIsUploadedOnce) {
  TSyncItem& rule = LocalAndFtp();
  rule.AddLocation(FtpText("/data/"), TFolderType::FTP, {TLocationMakeOption::CreateItems});
  server->Put("/data/f.txt", "old");
  SetRemoteMTime("/data/f.txt", 1600000000);
  Put("local/f.txt", "new text");
  std::filesystem::last_write_time(
      dir / "local/f.txt", std::filesystem::file_time_type::clock::from_sys(std::chrono::sys_time<std::chrono::milliseconds>(
                               std::chrono::milliseconds(1700000000500LL))));
  const auto log = Sync(rule);
  EXPECT_EQ(Remote("/data/f.txt"), "new text");
  EXPECT_EQ(Count(log, "File changed during the sync"), 0) << ::testing::PrintToString(Titles(log));
  EXPECT_EQ(Count(log, "Sync Success!"), 1);
}

TEST_F(FtpSync, LocalAndFtpFolderBecomeEqualBothWays) {
  TSyncItem& rule = LocalAndFtp();
  Put("local/index.html", "<h1>home</h1>");
  Put("local/README", "no dot in this name");
  Put("local/css/site.css", "body{}");
  server->Put("/data/Makefile", "all:\n");
  server->Put("/data/img/logo.png", "PNG");
  auto log = Sync(rule);
  EXPECT_EQ(Count(log, "Sync Success!"), 1) << ::testing::PrintToString(Titles(log));
  EXPECT_EQ(Remote("/data/index.html"), "<h1>home</h1>");
  EXPECT_EQ(Remote("/data/README"), "no dot in this name");
  EXPECT_EQ(Remote("/data/css/site.css"), "body{}");
  EXPECT_EQ(Get("local/Makefile"), "all:\n");
  EXPECT_EQ(Get("local/img/logo.png"), "PNG");

  // The password shows as "****" in every entry that carries the location.
  const TLog* connecting = Find(log, "Connecting to FTP Server: 127.0.0.1");
  ASSERT_NE(connecting, nullptr);
  EXPECT_EQ(connecting->Text, "FTP Server: " + std::to_string(server->Port()) + "$" + server->UserName() +
                                  ":****@127.0.0.1/data/");
  for (const auto& entry : service->Log()) {
    EXPECT_EQ(entry.Title.find(server->Password()), std::string::npos) << entry.Title;
    EXPECT_EQ(entry.Text.find(server->Password()), std::string::npos) << entry.Text;
  }
  // Nothing is left in the cache.
  EXPECT_TRUE(std::filesystem::is_empty(service->LocalCache()));

  // Unchanged: nothing is copied again.
  log = Sync(rule);
  EXPECT_EQ(Count(log, "File Copy"), 0) << ::testing::PrintToString(Titles(log));
  EXPECT_EQ(Count(log, "Sync Success!"), 1);
}

TEST_F(FtpSync, TwoFtpFolders) {
  TSyncItem& rule = MakeRule({}, "Mirror");
  rule.AddLocation(FtpText("/one/"), TFolderType::FTP, {TLocationMakeOption::CreateItems});
  rule.AddLocation(FtpText("/two/"), TFolderType::FTP, {TLocationMakeOption::CreateItems});
  server->Put("/one/a.txt", "from one");
  server->Put("/one/sub/b.txt", "deep");
  server->MakeFolder("/two/");
  const auto log = Sync(rule);
  EXPECT_EQ(Count(log, "Sync Success!"), 1) << ::testing::PrintToString(Titles(log));
  EXPECT_EQ(Remote("/two/a.txt"), "from one");
  EXPECT_EQ(Remote("/two/sub/b.txt"), "deep");
}

// The FTP folders of a level are listed at the same time, each over its own connection; their
// entries still come in location order, files before folders.
TEST_F(FtpSync, ListingEntriesKeepTheLocationOrder) {
  TSyncItem& rule = MakeRule({"local"}, "Mirror");
  rule.AddLocation(FtpText("/one/"), TFolderType::FTP, {TLocationMakeOption::CreateItems});
  rule.AddLocation(FtpText("/two/"), TFolderType::FTP, {TLocationMakeOption::CreateItems});
  Put("local/sub/c.txt", "local");
  server->Put("/one/a.txt", "from one");
  server->Put("/two/b.txt", "from two");
  const auto log = Sync(rule);
  EXPECT_EQ(Count(log, "Sync Success!"), 1) << ::testing::PrintToString(Titles(log));
  std::vector<std::string> listings;
  for (const auto& entry : log)
    if (entry.Title.starts_with("Reading FTP Server"))
      listings.push_back(entry.Title.substr(19) + " " + entry.Text.substr(12));
  // The run's listings; the file map's rebuild follows them.
  ASSERT_GE(listings.size(), 8u);
  listings.resize(8);
  EXPECT_THAT(listings, ::testing::ElementsAre("Files /one/", "Directories /one/", "Files /two/", "Directories /two/",
                                               "Files /one/sub/", "Directories /one/sub/", "Files /two/sub/",
                                               "Directories /two/sub/"));
  EXPECT_EQ(Remote("/one/b.txt"), "from two");
  EXPECT_EQ(Remote("/two/sub/c.txt"), "local");
}

// Mirroring a site between two servers: the same path on each is two files, not one.
TEST_F(FtpSync, SamePathOnTwoServers) {
  FtpServer second(FtpServer::Kind::PureFtpd);
  TSyncItem& rule = MakeRule({}, "Two servers");
  rule.AddLocation(FtpText("/www/"), TFolderType::FTP, {TLocationMakeOption::CreateItems});
  rule.AddLocation(BuildFtpLocationText(second.UserName(), second.Password(), "127.0.0.1", "/www/", second.Port()),
                   TFolderType::FTP, {TLocationMakeOption::CreateItems});
  server->Put("/www/index.html", "site");
  second.MakeFolder("/www/");
  const auto log = Sync(rule);
  EXPECT_EQ(Count(log, "Sync Success!"), 1) << ::testing::PrintToString(Titles(log));
  EXPECT_EQ(ReadFile(second.Local("/www/index.html")), "site");
}

TEST_F(FtpSync, ListingsGrowWithFoldersNotFiles) {
  TSyncItem& rule = LocalAndFtp();
  for (int i = 0; i < 60; ++i) Put("local/f" + std::to_string(i) + ".txt", std::to_string(i));
  Sync(rule);
  const std::int64_t listings = rule.Locations[1].FTP->Client.ListingCount();
  // Two locations, one folder: a handful of listings, not one per file.
  EXPECT_LT(listings, 10) << listings;
  EXPECT_EQ(Remote("/data/f59.txt"), "59");
}

TEST_F(FtpSync, UnreachableServerIsADisconnectedDevice) {
  TSyncItem& rule = LocalAndFtp();
  server->Stop();
  Put("local/a.txt", "a");
  const auto log = Sync(rule);
  const TLog* failed = nullptr;
  for (const auto& entry : log)
    if (entry.Title.starts_with("Could not connect to FTP Server, Error: ")) failed = &entry;
  ASSERT_NE(failed, nullptr) << ::testing::PrintToString(Titles(log));
  EXPECT_EQ(failed->Mode, TLogMode::Error);
  EXPECT_THAT(failed->Text, ::testing::StartsWith("FTP Server: "));
  EXPECT_THAT(failed->Text, ::testing::HasSubstr(":****@127.0.0.1/data/Error: "));
  EXPECT_NE(Find(log, "Device location is not connected. Sync aborted."), nullptr);
  EXPECT_EQ(service->FailedItems(), 1);
  EXPECT_EQ(Get("local/a.txt"), "a");
}

// A failed run leaves the connection open; the listing error it met must not fail the next run.
TEST_F(FtpSync, ListingErrorLastsOneRun) {
  TSyncItem& rule = LocalAndFtp();
  server->Put("/data/a.txt", "from the server");
  const auto folder = server->Local("/data");
  std::filesystem::permissions(folder, std::filesystem::perms::none);  // the server's user cannot list it
  auto log = Sync(rule);
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  ASSERT_NE(Find(log, "Sync stopped"), nullptr) << ::testing::PrintToString(Titles(log));
  ASSERT_TRUE(rule.Locations[1].FTP->Client.Connected());
  log = Sync(rule);
  EXPECT_EQ(Find(log, "Sync stopped"), nullptr) << ::testing::PrintToString(Titles(log));
  EXPECT_EQ(Get("local/a.txt"), "from the server");
}

TEST_F(FtpSync, ServerGoingAwayMidRunLosesNothing) {
  TSyncItem& rule = LocalAndFtp();
  for (int i = 0; i < 8; ++i) Put("local/f" + std::to_string(i) + ".bin", std::string(64 * 1024, 'a' + i));
  server->Put("/data/remote-only.txt", "stays");
  bool stopped = false;
  service->SetLogListener([&](const TLog& entry) {
    if (entry.Title == "File Copy" && !stopped) {
      stopped = true;
      server->Stop();
    }
  });
  service->ClearLogs();
  try {
    TRuleRun(*service).Syncronise(rule);
  } catch (const std::exception&) {
    // An error from the server may end the run; the queue runner would log it.
  }
  service->SetLogListener({});
  ASSERT_TRUE(stopped);
  // Copies to the lost server fail (or the run ends with an error); the local files stay whole.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(Get("local/f" + std::to_string(i) + ".bin"), std::string(64 * 1024, 'a' + i));
  EXPECT_EQ(Remote("/data/remote-only.txt"), "stays");
  // Whatever reached the server is whole under its real name.
  for (const auto& entry : std::filesystem::directory_iterator(server->Local("/data"))) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("f")) {
      EXPECT_EQ(std::filesystem::file_size(entry.path()), 64u * 1024) << name;
    }
  }

  // With the server back, the next run completes.
  server->Start();
  const auto log = Sync(rule);
  EXPECT_EQ(Count(log, "Sync Success!"), 1) << ::testing::PrintToString(Titles(log));
  EXPECT_EQ(Remote("/data/f7.bin"), std::string(64 * 1024, 'h'));
}

// The download cache is shared by every rule and outlives runs, so it may hold a "temp_<name>"
// from a killed run or another server. The server's file is newer than the local one and must
// arrive whole whichever way the copy reaches the cache.
TEST_F(FtpSync, OldCacheFileNeverStandsInForTheServersFile) {
  namespace fs = std::filesystem;
  const fs::path cache = service->LocalCache();
  struct Case {
    const char* name;
    std::int64_t maxServerHashSize;
    bool hashDownloadFails;
  };
  const Case cases[] = {
      {"hashed", 1 << 20, false},
      {"too large to hash", 1, false},
      {"hash download fails", 1 << 20, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string tag = std::to_string(&c - cases);
    service->SetRules({});
    service->SetMaxServerHashSize(c.maxServerHashSize);
    TSyncItem& rule = LocalAndFtp("local" + tag, "/data" + tag + "/");
    Put("local" + tag + "/report.txt", "old");
    SetMTime("local" + tag + "/report.txt", 1000000000);
    server->Put("/data" + tag + "/report.txt", "the server's newer report");
    const TSyncFolder& ftp = rule.Locations[1];
    const fs::path cached = cache / FtpCacheFileName(ftp, "temp_", "report.txt");
    const fs::path compare = cache / FtpCacheFileName(ftp, "temp_compare_", "report.txt");
    WriteFile(cache / "temp_report.txt", "bytes of some other report.txt");
    WriteFile(cached, "bytes of some other report.txt");
    // A folder where the hash step downloads to makes that download fail.
    if (c.hashDownloadFails) fs::create_directories(compare);
    std::optional<fs::perms> cacheMode;
    service->SetLogListener([&](const TLog& entry) {
      if (entry.Title == "File Copy") cacheMode = fs::status(cached).permissions();
    });
    const auto log = Sync(rule);
    service->SetLogListener({});
    EXPECT_EQ(Get("local" + tag + "/report.txt"), "the server's newer report")
        << ::testing::PrintToString(Titles(log));
    // The cache holds the user's file contents: owner-only.
    ASSERT_TRUE(cacheMode) << ::testing::PrintToString(Titles(log));
    EXPECT_EQ(*cacheMode, fs::perms::owner_read | fs::perms::owner_write);
    fs::remove_all(compare);
  }
}

// An upload cut off before its rename leaves a temporary file on the server. It is never copied
// anywhere; it is deleted unless the location must not be written to.
TEST_F(FtpSync, CutOffUploadsAreNotContent) {
  struct Case {
    const char* name;
    TLocationMode mode;
    bool removed;
  };
  const Case cases[] = {
      {"read-write", TLocationMode::AllAccess, true},
      {"read-only", TLocationMode::OnlyReadFrom, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string local = std::string("local-") + c.name, remote = std::string("/") + c.name + "/";
    service->SetRules({});
    TSyncItem& rule = LocalAndFtp(local, remote);
    rule.Locations[1].LocationMode = c.mode;
    const std::string topName = MakeTempFileName(), deepName = MakeTempFileName();
    const std::string top = remote + topName, deep = remote + "sub/" + deepName;
    server->Put(remote + "page.html", "<p>home</p>");
    server->Put(remote + "sub/page.html", "<p>sub</p>");
    server->Put(top, "the first half of an upl");
    server->Put(deep, "the first half");
    const auto log = Sync(rule);
    EXPECT_EQ(Count(log, "Sync Success!"), 1) << ::testing::PrintToString(Titles(log));
    EXPECT_EQ(Get(local + "/page.html"), "<p>home</p>");
    EXPECT_EQ(Get(local + "/sub/page.html"), "<p>sub</p>");
    // (The local side removes such names when it lists, so the copy shows only in the log.)
    for (const auto& entry : log) {
      if (entry.Title != "File Copy") continue;
      EXPECT_THAT(entry.Text,
                  ::testing::Not(::testing::AnyOf(::testing::HasSubstr(topName), ::testing::HasSubstr(deepName))));
    }
    EXPECT_EQ(RemoteHas(top), !c.removed);
    EXPECT_EQ(RemoteHas(deep), !c.removed);
  }
}

// The same rules against every server kind our users meet: pure-ftpd (MLSD), pyftpdlib without
// MLSD, vsftpd (LIST only) and ProFTPD (MLSD).
class FtpSyncOn : public FtpSyncFixture, public ::testing::WithParamInterface<FtpServer::Kind> {
protected:
  void SetUp() override { Serve(GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(Servers, FtpSyncOn,
                         ::testing::Values(FtpServer::Kind::PureFtpd, FtpServer::Kind::ListOnly, FtpServer::Kind::Vsftpd,
                                           FtpServer::Kind::Proftpd),
                         [](const auto& info) { return std::string(FtpServer::Name(info.param)); });

// Nested folders, blanks, non-ASCII names and empty files, both ways, then changes both ways.
TEST_P(FtpSyncOn, TreesBecomeEqualAndChangesTravelBothWays) {
  TSyncItem& rule = LocalAndFtp();
  Put("local/Übersicht 2024/naïve café.txt", "café");
  Put("local/a b/c  d/deep file.txt", "deep");
  Put("local/empty local.txt", "");
  Put("local/edited here.txt", "v1");
  server->Put("/data/Ordner mit Leerzeichen/größe.txt", "groß");
  server->Put("/data/x/y/z/leaf.txt", "leaf");
  server->Put("/data/empty remote.txt", "");
  server->Put("/data/edited there.txt", "v1");
  auto log = Sync(rule);
  ASSERT_EQ(Count(log, "Sync Success!"), 1) << ::testing::PrintToString(Titles(log));
  EXPECT_EQ(Remote("/data/Übersicht 2024/naïve café.txt"), "café");
  EXPECT_EQ(Remote("/data/a b/c  d/deep file.txt"), "deep");
  EXPECT_TRUE(RemoteHas("/data/empty local.txt"));
  EXPECT_EQ(Remote("/data/empty local.txt"), "");
  EXPECT_EQ(Get("local/Ordner mit Leerzeichen/größe.txt"), "groß");
  EXPECT_EQ(Get("local/x/y/z/leaf.txt"), "leaf");
  ASSERT_TRUE(Has("local/empty remote.txt"));
  EXPECT_EQ(Get("local/empty remote.txt"), "");

  // Unchanged: nothing travels.
  log = Sync(rule);
  EXPECT_EQ(Count(log, "File Copy"), 0) << ::testing::PrintToString(Titles(log));

  // An edit on each side, each newer than anything before.
  const std::time_t later = std::time(nullptr) + 3600;
  Put("local/edited here.txt", "v2 from here");
  SetMTime("local/edited here.txt", static_cast<int>(later));
  server->Put("/data/edited there.txt", "v2 from there");
  SetRemoteMTime("/data/edited there.txt", later);
  server->Put("/data/a b/c  d/deep file.txt", "deeper");
  SetRemoteMTime("/data/a b/c  d/deep file.txt", later);
  log = Sync(rule);
  EXPECT_EQ(Count(log, "Sync Success!"), 1) << ::testing::PrintToString(Titles(log));
  EXPECT_EQ(Remote("/data/edited here.txt"), "v2 from here");
  EXPECT_EQ(Get("local/edited there.txt"), "v2 from there");
  EXPECT_EQ(Get("local/a b/c  d/deep file.txt"), "deeper");
  EXPECT_EQ(Count(log, "File Copy"), 3) << ::testing::PrintToString(Titles(log));
}

// Server files whose size and time did not move are not downloaded again to be compared; a file
// rewritten on the server with the same size but a new time is. A copy still gets the bytes.
TEST_P(FtpSyncOn, UnchangedServerFilesAreNotDownloadedToCompare) {
  service->SetLogsHash(true);
  TSyncItem& rule = LocalAndFtp();
  constexpr std::time_t settled = 1'600'000'000;
  server->Put("/data/page.html", "<p>one</p>");
  server->Put("/data/sub/logo.svg", "<svg/>");
  SetRemoteMTime("/data/page.html", settled);
  SetRemoteMTime("/data/sub/logo.svg", settled);
  Put("local/readme.txt", "read me");
  SetMTime("local/readme.txt", static_cast<int>(settled));
  // Downloads made to compare: the file the hash entry names is in the download cache right then.
  int comparisons = 0;
  service->SetLogListener([&](const TLog& entry) {
    if (entry.Title != "File hash calculation" || entry.Text.find("temp_compare_") == std::string::npos) return;
    const auto start = entry.Text.find('"') + 1;
    if (std::filesystem::exists(entry.Text.substr(start, entry.Text.find('"', start) - start))) ++comparisons;
  });
  // Files written in the second a run hashes them are hashed again by the next run.
  WaitForNextSecond();
  const bool logsCommands = GetParam() == FtpServer::Kind::ListOnly;  // pyftpdlib
  auto retrieved = [&] {
    if (!logsCommands) return 0;
    int count = 0;
    for (const auto& command : server->Commands()) count += command.starts_with("RETR ");
    return count;
  };

  auto log = Sync(rule);
  ASSERT_EQ(Count(log, "Sync Success!"), 1) << ::testing::PrintToString(Titles(log));
  ASSERT_EQ(Get("local/sub/logo.svg"), "<svg/>");
  ASSERT_EQ(Remote("/data/readme.txt"), "read me");
  // An upload stamped with its source's time is remembered with the source's hash, so not even
  // the first run after it downloads anything to compare (vsftpd cannot stamp uploads).
  WaitForNextSecond();
  comparisons = 0;
  const auto settledLog = Sync(rule);
  if (GetParam() != FtpServer::Kind::Vsftpd) {
    EXPECT_EQ(comparisons, 0) << ::testing::PrintToString(Titles(settledLog));
  }

  comparisons = 0;
  const int retrievedBefore = retrieved();
  log = Sync(rule);
  EXPECT_EQ(comparisons, 0);
  EXPECT_EQ(retrieved(), retrievedBefore);
  EXPECT_EQ(Titles(log), Titles(settledLog));
  EXPECT_EQ(Count(log, "File hash calculation"), 6) << ::testing::PrintToString(Titles(log));

  // A local edit that carries an older date is still a change and wins; the server's remembered
  // hash spares the comparison download.
  Put("local/readme.txt", "stale");
  SetMTime("local/readme.txt", static_cast<int>(settled - 100));
  server->Put("/data/page.html", "<p>two</p>");
  SetRemoteMTime("/data/page.html", settled + 100);
  server->Put("/data/sub/logo.svg", "<svg></svg>");
  SetRemoteMTime("/data/sub/logo.svg", settled + 100);
  log = Sync(rule);
  service->SetLogListener({});
  EXPECT_EQ(comparisons, 2);
  if (logsCommands) {
    EXPECT_GE(retrieved(), retrievedBefore + 2);
  }
  EXPECT_EQ(Get("local/page.html"), "<p>two</p>");
  EXPECT_EQ(Get("local/sub/logo.svg"), "<svg></svg>");
  EXPECT_EQ(Get("local/readme.txt"), "stale");
  EXPECT_EQ(Remote("/data/readme.txt"), "stale");
  EXPECT_EQ(Count(log, "File Copy"), 3) << ::testing::PrintToString(Titles(log));
}

TEST_P(FtpSyncOn, DeletionsTravelBothWays) {
  TSyncItem& rule = LocalAndFtp();
  Put("local/keep.txt", "k");
  Put("local/gone here.txt", "1");
  Put("local/sub dir/gone there.txt", "2");
  Put("local/sub dir/stays.txt", "s");
  Put("local/folder gone here/x.txt", "3");
  Put("local/folder gone there/é/y.txt", "4");
  auto log = Sync(rule);
  ASSERT_EQ(Count(log, "Sync Success!"), 1) << ::testing::PrintToString(Titles(log));
  ASSERT_TRUE(RemoteHas("/data/sub dir/gone there.txt") && RemoteHas("/data/folder gone there/é/y.txt"));
  // A server that cannot set file times (vsftpd) stamps an upload with the moment it arrived,
  // after the run began, so the copy reads as changed since then and a deletion elsewhere does not
  // take it; a run begun after the uploads settles them.
  WaitForNextSecond();
  Sync(rule);
  std::filesystem::remove(dir / "local/gone here.txt");
  std::filesystem::remove_all(dir / "local/folder gone here");
  std::filesystem::remove(server->Local("/data/sub dir/gone there.txt"));
  std::filesystem::remove_all(server->Local("/data/folder gone there"));
  log = Sync(rule);
  EXPECT_EQ(Count(log, "Sync Success!"), 1) << ::testing::PrintToString(Titles(log));
  EXPECT_FALSE(RemoteHas("/data/gone here.txt"));
  EXPECT_FALSE(RemoteHas("/data/folder gone here"));
  EXPECT_FALSE(Has("local/sub dir/gone there.txt"));
  EXPECT_FALSE(Has("local/folder gone there"));
  EXPECT_EQ(Remote("/data/keep.txt"), "k");
  EXPECT_EQ(Get("local/sub dir/stays.txt"), "s");
  EXPECT_EQ(Remote("/data/sub dir/stays.txt"), "s");
  EXPECT_EQ(Count(log, "Deleted File"), 2);
  EXPECT_EQ(Count(log, "Deleted Directory"), 2);
}

// Edited on the server and here since the last sync: the newer edit wins, and the older one is
// kept where it can be (the local trash) or named where it cannot (the server).
TEST_F(FtpSync, BothChangedKeepsOrNamesTheOlderEdit) {
  struct Case {
    const char* name;
    int localAfterScan, remoteAfterScan;  // seconds after the last sync's scan
    const char* winner;
  };
  const std::filesystem::path trash = std::filesystem::path(getenv("XDG_DATA_HOME")) / "Trash/files";
  for (const Case& c : {Case{"local-newer", 20, 10, "edited here"}, Case{"server-newer", 10, 20, "edited there"}}) {
    SCOPED_TRACE(c.name);
    const std::string local = std::string(c.name), remote = "/" + std::string(c.name) + "/";
    TSyncItem& rule = LocalAndFtp(local, remote);
    Put(local + "/draft.txt", "v1");
    Put(local + "/other.txt", "keeps the location from looking emptied");
    SetMTime(local + "/draft.txt", 1'700'000'000);
    auto log = Sync(rule);
    ASSERT_EQ(Count(log, "Sync Success!"), 1) << ::testing::PrintToString(Titles(log));
    ASSERT_EQ(Remote(remote + "draft.txt"), "v1");
    const std::time_t scan = static_cast<std::time_t>(rule.LastScanMs / 1000);
    Put(local + "/draft.txt", "edited here");
    SetMTime(local + "/draft.txt", static_cast<int>(scan + c.localAfterScan));
    server->Put(remote + "draft.txt", "edited there");
    SetRemoteMTime(remote + "draft.txt", scan + c.remoteAfterScan);

    log = Sync(rule);
    EXPECT_EQ(Get(local + "/draft.txt"), c.winner);
    EXPECT_EQ(Remote(remote + "draft.txt"), c.winner);
    const TLog* warning = Find(log, "Both copies changed");
    ASSERT_NE(warning, nullptr) << ::testing::PrintToString(Titles(log));
    EXPECT_EQ(warning->Mode, TLogMode::Warning);
    const bool serverLost = c.localAfterScan > c.remoteAfterScan;
    EXPECT_NE(warning->Text.find(serverLost ? "which was kept on the server as" : "was moved to the trash"),
              std::string::npos)
        << warning->Text;
    if (!serverLost) {
      EXPECT_EQ(ReadFile(trash / "draft.txt"), "edited here");
    } else {
      // The server's edit stays beside the winner as "draft (conflict DATE TIME).txt".
      std::string kept;
      for (const auto& entry : std::filesystem::directory_iterator(server->Local(remote)))
        if (entry.path().filename().string().starts_with("draft (conflict ")) kept = entry.path().filename().string();
      ASSERT_FALSE(kept.empty());
      EXPECT_TRUE(kept.ends_with(").txt")) << kept;
      EXPECT_EQ(Remote(remote + kept), "edited there");
      EXPECT_NE(warning->Text.find(kept), std::string::npos) << warning->Text;
    }
  }
}

// Most of the files gone at one side since the last sync, as when a server answers for an
// emptied or wrong folder: nothing is deleted at the other side until the user confirms.
TEST_F(FtpSync, MassDeletionOnEitherSideWaitsForTheUser) {
  struct Case {
    const char* name;
    bool onServer;
    std::string folder;  // below the location; a whole folder goes when set
  };
  for (const Case& c : {Case{"server", true, ""}, Case{"here", false, ""}, Case{"server-folder", true, "docs/"}}) {
    SCOPED_TRACE(c.name);
    const std::string local = std::string("mass-") + c.name, remote = "/" + local + "/";
    TSyncItem& rule = LocalAndFtp(local, remote);
    const int index = static_cast<int>(service->Rules().size()) - 1;
    for (int n = 0; n < 5; ++n) Put(local + "/keep" + std::to_string(n) + ".txt", "k");
    for (int n = 0; n < 15; ++n) Put(local + "/" + c.folder + "doc" + std::to_string(n) + ".txt", "d");
    auto log = Sync(rule);
    ASSERT_EQ(Count(log, "Sync Success!"), 1) << ::testing::PrintToString(Titles(log));
    const std::string doc0 = c.folder + "doc0.txt";
    if (!c.folder.empty()) {
      std::filesystem::remove_all(server->Local(remote + c.folder));
    } else {
      for (int n = 0; n < 15; ++n) {
        const std::string name = "doc" + std::to_string(n) + ".txt";
        std::filesystem::remove(c.onServer ? server->Local(remote + name) : dir / local / name);
      }
    }
    service->ClearLogs();
    service->SetQueue({index});
    service->SetSyncMode(TSyncMode::Force);
    service->SyncQueue();
    EXPECT_EQ(service->LastOutcome(index).Result, TRunResult::Failed);
    EXPECT_TRUE(c.onServer ? Has(local + "/" + doc0) : RemoteHas(remote + doc0));
    EXPECT_TRUE(service->Snapshot().Rules[static_cast<std::size_t>(index)].MassDeletionHeld);
    log = service->Log();
    const TLog* error = Find(log, "Too many deletions");
    ASSERT_NE(error, nullptr) << ::testing::PrintToString(Titles(log));
    EXPECT_NE(error->Text.find("would delete 15 of the 20 files"), std::string::npos) << error->Text;
  }
}

// Two local names that differ only in case: a server that ignores case (as Windows servers do)
// gets one of them and a warning naming both, and neither local file is ever overwritten with the
// other's content; a server that tells them apart gets both.
TEST_F(FtpSyncFixture, NamesThatDifferOnlyInCase) {
  for (const auto kind : {FtpServer::Kind::FoldsCase, FtpServer::Kind::NoRename}) {
    SCOPED_TRACE(FtpServer::Name(kind));
    if (auto why = FtpServer::Unavailable(kind); !why.empty()) GTEST_SKIP() << why;
    server = std::make_unique<FtpServer>(kind);
    service->SetRules({});
    const std::string local = std::string("case-") + FtpServer::Name(kind);
    TSyncItem& rule = LocalAndFtp(local);
    Put(local + "/Report.txt", "upper");
    Put(local + "/report.txt", "lower");
    Put(local + "/other.txt", "o");
    const bool folds = kind == FtpServer::Kind::FoldsCase;
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE(run);
      const auto log = Sync(rule);
      EXPECT_EQ(Get(local + "/Report.txt"), "upper");
      EXPECT_EQ(Get(local + "/report.txt"), "lower");
      EXPECT_EQ(Remote("/data/other.txt"), "o");
      const TLog* warning = Find(log, "Names differ only in case");
      if (!folds) {
        EXPECT_EQ(warning, nullptr) << warning->Text;
        EXPECT_EQ(Remote("/data/Report.txt"), "upper");
        EXPECT_EQ(Remote("/data/report.txt"), "lower");
        continue;
      }
      ASSERT_NE(warning, nullptr) << ::testing::PrintToString(Titles(log));
      EXPECT_EQ(warning->Mode, TLogMode::Warning);
      EXPECT_NE(warning->Text.find("Report.txt"), std::string::npos) << warning->Text;
      EXPECT_NE(warning->Text.find("report.txt"), std::string::npos) << warning->Text;
      // One file on the server, holding the content of the name it was copied under.
      std::vector<std::string> names;
      for (const auto& entry : std::filesystem::directory_iterator(server->Local("/data/")))
        names.push_back(entry.path().filename().string());
      ASSERT_EQ(names.size(), 2u) << ::testing::PrintToString(names);
      const std::string held = names[0] == "other.txt" ? names[1] : names[0];
      EXPECT_EQ(Remote("/data/" + held), held == "Report.txt" ? "upper" : "lower");
    }
  }
}

// Drops root's right to read any file from this thread's effective capabilities (new threads
// inherit the set), so folder modes hold for a test running as root; restored at scope end.
class TFolderModesHold {
public:
  TFolderModesHold() {
    if (::syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
    reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    active_ = ::syscall(SYS_capset, &header_, reduced) == 0;
  }
  ~TFolderModesHold() {
    if (active_) ::syscall(SYS_capset, &header_, saved_);
  }
  TFolderModesHold(const TFolderModesHold&) = delete;
  TFolderModesHold& operator=(const TFolderModesHold&) = delete;
  bool Active() const { return active_; }

private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2] = {};
  bool active_ = false;
};

// How a folder becomes unreadable: no rights at all, or the rights to enter but not to read
// (another owner, mode 0711), which servers may report as an empty folder.
struct Unreadable {
  const char* name;
  std::filesystem::perms mode;
  bool otherOwner;
};
const Unreadable UnreadableWays[] = {
    {"mode 000", std::filesystem::perms::none, false},
    {"mode 0711 of another user",
     std::filesystem::perms::owner_all | std::filesystem::perms::group_exec | std::filesystem::perms::others_exec, true},
};

// After a completed sync, a server folder the FTP user cannot read any more: the run stops for
// that folder with the listing-error entries, counts as failed, and deletes nothing anywhere.
TEST_P(FtpSyncOn, UnreadableServerFolderDeletesNothing) {
  if (!FtpServer::HonoursPermissions(GetParam()))
    GTEST_SKIP() << FtpServer::Name(GetParam()) << " serves as root here, which reads every folder";
  namespace fs = std::filesystem;
  struct Where {
    const char* name;
    const char* folder;  // the server folder made unreadable
    bool top;
  };
  const Where places[] = {{"sub-folder", "/data/sub folder", false}, {"top folder", "/data", true}};
  for (const Where& where : places)
    for (const Unreadable& way : UnreadableWays) {
      SCOPED_TRACE(std::string(where.name) + ", " + way.name);
      service->SetRules({});
      fs::remove_all(dir / "local");
      fs::remove_all(server->Local("/data"));
      TSyncItem& rule = LocalAndFtp();
      Put("local/top.txt", "top");
      Put("local/sub folder/one.txt", "1");
      Put("local/sub folder/two.txt", "2");
      Put("local/sub folder/inner/three.txt", "3");
      auto log = Sync(rule);
      ASSERT_EQ(Count(log, "Sync Success!"), 1) << ::testing::PrintToString(Titles(log));
      ASSERT_EQ(Remote("/data/sub folder/inner/three.txt"), "3");

      const fs::path folder = server->Local(where.folder);
      if (way.otherOwner) {
        ASSERT_EQ(::chown(folder.c_str(), 0, 0), 0);
      }
      fs::permissions(folder, way.mode);
      const int failedBefore = service->FailedItems();
      log = Sync(rule);
      fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
      ASSERT_EQ(::chown(folder.c_str(), server->OwnerUid(), server->OwnerGid()), 0);

      EXPECT_EQ(Count(log, "Deleted File"), 0) << ::testing::PrintToString(Titles(log));
      EXPECT_EQ(Count(log, "Deleted Directory"), 0);
      for (const char* name : {"top.txt", "sub folder/one.txt", "sub folder/two.txt", "sub folder/inner/three.txt"}) {
        EXPECT_TRUE(Has(std::string("local/") + name)) << name;
        EXPECT_TRUE(RemoteHas(std::string("/data/") + name)) << name;
      }
      EXPECT_GT(service->FailedItems(), failedBefore) << "the run must not count as a success";
      const TLog* entry = Find(log, where.top ? "Sync stopped" : "Listing error");
      ASSERT_NE(entry, nullptr) << ::testing::PrintToString(Titles(log));
      EXPECT_EQ(entry->Mode, TLogMode::Error);
      if (!where.top) {
        EXPECT_EQ(entry->Text,
                  "To protect your files, the sync was stopped for this folder due to a directory listing error. No "
                  "changes were made. Location: \"/data/sub folder/\"");
      }

      // Readable again: the next run completes and still loses nothing.
      log = Sync(rule);
      EXPECT_EQ(Count(log, "Sync Success!"), 1) << ::testing::PrintToString(Titles(log));
      EXPECT_EQ(Get("local/sub folder/inner/three.txt"), "3");
      EXPECT_EQ(Remote("/data/sub folder/two.txt"), "2");
    }
}

// The other way round: a local folder that cannot be read keeps the server's copies.
TEST_P(FtpSyncOn, UnreadableLocalFolderDeletesNothing) {
  namespace fs = std::filesystem;
  for (const Unreadable& way : UnreadableWays) {
    SCOPED_TRACE(way.name);
    service->SetRules({});
    fs::remove_all(dir / "local");
    fs::remove_all(server->Local("/data"));
    TSyncItem& rule = LocalAndFtp();
    server->Put("/data/sub folder/one.txt", "1");
    server->Put("/data/sub folder/inner/two.txt", "2");
    server->Put("/data/top.txt", "top");
    auto log = Sync(rule);
    ASSERT_EQ(Count(log, "Sync Success!"), 1) << ::testing::PrintToString(Titles(log));
    ASSERT_EQ(Get("local/sub folder/inner/two.txt"), "2");

    const fs::path folder = dir / "local/sub folder";
    if (way.otherOwner) {
      ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    }
    fs::permissions(folder, way.mode);
    const int failedBefore = service->FailedItems();
    {
      TFolderModesHold modesHold;
      ASSERT_TRUE(modesHold.Active());
      log = Sync(rule);
    }
    fs::permissions(folder, fs::perms::owner_all);
    ASSERT_EQ(::chown(folder.c_str(), 0, 0), 0);

    EXPECT_EQ(Count(log, "Deleted File"), 0) << ::testing::PrintToString(Titles(log));
    EXPECT_EQ(Count(log, "Deleted Directory"), 0);
    for (const char* name : {"top.txt", "sub folder/one.txt", "sub folder/inner/two.txt"}) {
      EXPECT_TRUE(Has(std::string("local/") + name)) << name;
      EXPECT_TRUE(RemoteHas(std::string("/data/") + name)) << name;
    }
    EXPECT_GT(service->FailedItems(), failedBefore);
    EXPECT_NE(Find(log, "Listing error"), nullptr) << ::testing::PrintToString(Titles(log));
  }
}

class FtpHostile : public testing::SyncFixture {};

// A server that lists a sub-folder, or the location's folder, as empty while the files are still
// there: nothing is deleted at the other location, and the run reports the listing error.
TEST_F(FtpHostile, EmptyListingOfAFolderWithFilesIsAListingError) {
  for (auto kind : {FtpServer::Kind::Hostile, FtpServer::Kind::HostileListOnly})
    for (const char* folder : {"/data/sub/", "/data/"}) {
      SCOPED_TRACE(std::string(FtpServer::Name(kind)) + " " + folder);
      if (auto why = FtpServer::Unavailable(kind); !why.empty()) GTEST_SKIP() << why;
      FtpServer server(kind);
      service->SetRules({});
      std::filesystem::remove_all(dir / "local");
      TSyncItem& rule = MakeRule({"local"});
      rule.AddLocation(BuildFtpLocationText(server.UserName(), server.Password(), "127.0.0.1", "/data/", server.Port()),
                       TFolderType::FTP, {TLocationMakeOption::CreateItems});
      Put("local/top.txt", "t");
      Put("local/sub/a.txt", "a");
      Put("local/sub/b.txt", "b");
      server.MakeFolder("/data/");
      auto log = Sync(rule);
      ASSERT_EQ(Count(log, "Sync Success!"), 1) << ::testing::PrintToString(Titles(log));
      ASSERT_TRUE(std::filesystem::exists(server.Local("/data/sub/b.txt")));

      server.SetRawListing(folder, {});
      const int failedBefore = service->FailedItems();
      log = Sync(rule);
      EXPECT_EQ(Count(log, "Deleted File"), 0) << ::testing::PrintToString(Titles(log));
      EXPECT_EQ(Count(log, "Deleted Directory"), 0);
      EXPECT_EQ(Get("local/sub/a.txt"), "a");
      EXPECT_EQ(Get("local/top.txt"), "t");
      EXPECT_GT(service->FailedItems(), failedBefore);
      EXPECT_NE(Find(log, std::string(folder) == "/data/" ? "Sync stopped" : "Listing error"), nullptr)
          << ::testing::PrintToString(Titles(log));
    }
}

TEST_F(FtpHostile, NamesThatAreNotPlainAreSkipped) {
  for (auto kind : {FtpServer::Kind::Hostile, FtpServer::Kind::HostileListOnly}) {
    if (auto why = FtpServer::Unavailable(kind); !why.empty()) GTEST_SKIP() << why;
    FtpServer server(kind);
    server.Put("/data/ok.txt", "fine");
    server.SetListing("/data/", {{"ok.txt", false},
                                 {"..", true},
                                 {"a/b", false},
                                 {"../../escape.txt", false},
                                 {"tab\tand\x01control/x", false},
                                 {std::string("nul\0name", 8), false},
                                 {"../up", true}});
    service->SetRules({});
    TSyncItem& rule = MakeRule({"local"});
    rule.AddLocation(BuildFtpLocationText(server.UserName(), server.Password(), "127.0.0.1", "/data/", server.Port()),
                     TFolderType::FTP, {TLocationMakeOption::CreateItems});
    // (A CR LF inside a name splits the listing line on the wire, so no client sees such a name
    // whole; what it sees instead is checked like any other name.)
    const auto log = Sync(rule);
    EXPECT_EQ(Get("local/ok.txt"), "fine") << FtpServer::Name(kind);
    EXPECT_GE(Count(log, "Unsafe name from FTP server"), 4) << FtpServer::Name(kind);
    // Nothing was written outside the location or the cache.
    EXPECT_FALSE(Has("escape.txt"));
    EXPECT_FALSE(Has("up"));
    EXPECT_FALSE(Has("local/a"));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(service->LocalCache()).parent_path() / "escape.txt"));
    std::filesystem::remove_all(dir / "local");
  }
}

}  // namespace
}  // namespace orvel
