#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include "engine/ftp/FtpCacheName.h"
#include "engine/ftp/FtpConnection.h"
#include "engine/tests/ftp/FtpServer.h"
#include "engine/tests/SyncFixture.h"
#include "util/AtomicFile.h"

namespace orvel {
namespace {

using testing::FtpServer;
using testing::ReadFile;
using testing::WriteFile;

// Rules with FTP locations against a real server on 127.0.0.1.
class FtpSync : public testing::SyncFixture {
protected:
  void SetUp() override {
    if (auto why = FtpServer::Unavailable(FtpServer::Kind::PureFtpd); !why.empty()) GTEST_SKIP() << why;
    server = std::make_unique<FtpServer>(FtpServer::Kind::PureFtpd);
  }

  std::string FtpText(const std::string& path) const {
    return BuildFtpLocationText(server->UserName(), server->Password(), "127.0.0.1", path, server->Port());
  }

  // A rule over a local folder and an FTP folder.
  TSyncItem& LocalAndFtp(const std::string& local = "local", const std::string& remote = "/data/") {
    TSyncItem& rule = MakeRule({local}, "Web site");
    rule.AddLocation(FtpText(remote), TFolderType::FTP, {TLocationMakeOption::CreateItems});
    server->MakeFolder(remote);
    return rule;
  }

  std::string Remote(const std::string& path) const { return ReadFile(server->Local(path)); }
  bool RemoteHas(const std::string& path) const { return std::filesystem::exists(server->Local(path)); }

  std::unique_ptr<FtpServer> server;
};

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

TEST_F(FtpSync, DeletionsTravelBothWays) {
  TSyncItem& rule = LocalAndFtp();
  Put("local/keep.txt", "k");
  Put("local/gone-local.txt", "1");
  Put("local/dir/gone-remote.txt", "2");
  Put("local/olddir/x.txt", "3");
  Sync(rule);
  ASSERT_TRUE(RemoteHas("/data/gone-local.txt") && RemoteHas("/data/dir/gone-remote.txt"));
  std::filesystem::remove(dir / "local/gone-local.txt");
  std::filesystem::remove(server->Local("/data/dir/gone-remote.txt"));
  std::filesystem::remove_all(dir / "local/olddir");
  const auto log = Sync(rule);
  EXPECT_FALSE(RemoteHas("/data/gone-local.txt"));
  EXPECT_FALSE(Has("local/dir/gone-remote.txt"));
  EXPECT_FALSE(RemoteHas("/data/olddir"));
  EXPECT_TRUE(RemoteHas("/data/keep.txt"));
  EXPECT_EQ(Count(log, "Deleted File"), 2);
  EXPECT_EQ(Count(log, "Deleted Directory"), 1);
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
    rule.Syncronise(*service);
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

class FtpHostile : public testing::SyncFixture {};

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
