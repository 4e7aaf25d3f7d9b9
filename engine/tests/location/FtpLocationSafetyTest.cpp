// What a local location hands to an FTP server, and what a server's names can make a run do.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/ftp/FtpClient.h"
#include "engine/ftp/FtpListing.h"
#include "engine/location/LocationAccess.h"
#include "engine/tests/SyncFixture.h"
#include "engine/tests/ftp/FtpServer.h"
#include "engine/tests/ftp/FtpSyncFixture.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;
using testing::FtpServer;

class FtpLocationSafety : public testing::FtpSyncFixture {
protected:
  void Start(FtpServer::Kind kind) {
    Serve(kind);
    if (server) server->MakeFolder("/data/");
  }

  // Every file anywhere on the server that holds `content`.
  std::vector<std::string> ServerFilesHolding(const std::string& content) const {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(server->Root()))
      if (entry.is_regular_file() && testing::ReadFile(entry.path()) == content) found.push_back(entry.path());
    return found;
  }
};

// A link in a location is never sent as the file it points to: a link to a private key would
// hand the key to the server. It is skipped with a warning, and the run is no failure for it.
TEST_F(FtpLocationSafety, LinkIsNeverUploadedAsItsTarget) {
  Start(FtpServer::Kind::PureFtpd);
  const std::string secret = "-----BEGIN OPENSSH PRIVATE KEY-----";
  Put("home/.ssh/id_rsa", secret);
  TSyncItem& rule = LocalAndFtp();
  Put("local/page.html", "<p>hi</p>");
  Put("local/inside.txt", "plain");
  fs::create_symlink(dir / "home/.ssh/id_rsa", dir / "local/link-to-secret.txt");
  fs::create_symlink("inside.txt", dir / "local/link-inside.txt");  // a link to its own file neither
  Put("local/sub/deeper.txt", "deep");
  fs::create_symlink(dir / "home/.ssh/id_rsa", dir / "local/sub/key");

  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    const auto log = Sync(rule);
    EXPECT_EQ(testing::ReadFile(server->Local("/data/page.html")), "<p>hi</p>");
    EXPECT_EQ(testing::ReadFile(server->Local("/data/sub/deeper.txt")), "deep");
    for (const char* link : {"/data/link-to-secret.txt", "/data/link-inside.txt", "/data/sub/key"})
      EXPECT_FALSE(fs::exists(fs::symlink_status(server->Local(link)))) << link;
    EXPECT_THAT(ServerFilesHolding(secret), ::testing::IsEmpty());
    EXPECT_EQ(Count(log, "Can't copy link \"link-to-secret.txt\" to an FTP server"), 1)
        << ::testing::PrintToString(Titles(log));
    const TLog* skipped = Find(log, "Can't copy link \"key\" to an FTP server");
    ASSERT_NE(skipped, nullptr);
    EXPECT_EQ(skipped->Mode, TLogMode::Warning);
    EXPECT_EQ(skipped->Text.find(secret), std::string::npos);
    EXPECT_EQ(Count(log, "Sync Success!"), 1);
    // The links stay where they are: not uploading them deletes nothing.
    EXPECT_TRUE(fs::is_symlink(dir / "local/link-to-secret.txt"));
    EXPECT_TRUE(fs::is_symlink(dir / "local/sub/key"));
  }
  EXPECT_EQ(Get("home/.ssh/id_rsa"), secret);
}

// The client itself opens what it uploads without following a link, and sends only regular files.
TEST_F(FtpLocationSafety, ClientRefusesToUploadThroughALink) {
  Start(FtpServer::Kind::PureFtpd);
  Put("secret", "private");
  fs::create_symlink(dir / "secret", dir / "link");
  fs::create_directory(dir / "folder");
  TFtpClient client;
  client.Connect(server->Settings());
  for (const char* source : {"link", "folder"}) {
    SCOPED_TRACE(source);
    EXPECT_THROW(client.Upload((dir / source).string(), std::string("/data/") + source), TFtpError);
    EXPECT_FALSE(fs::exists(server->Local(std::string("/data/") + source)));
  }
  EXPECT_THAT(ServerFilesHolding("private"), ::testing::IsEmpty());
}

// A listed name is taken whole whatever its length; whether it can be a local file name is
// decided apart, at the local limit of 255 bytes.
TEST(FtpNameLength, ListingKeepsLongNamesWholeAndTheLimitIsTheLocalOne) {
  const std::string longName(5000, 'n');
  const auto listed = ParseListLine("-rw-r--r--   1 owner group  3 Jan 01  2024 " + longName, "LIST");
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(listed->Name, longName);
  const auto machine = ParseMachineLine("type=file;size=3;modify=20240101120000; " + longName);
  ASSERT_TRUE(machine.has_value());
  EXPECT_EQ(machine->Name, longName);

  const struct {
    std::size_t length;
    bool exceeds;
  } cases[] = {{1, false}, {255, false}, {256, true}, {5000, true}};
  for (const auto& c : cases) EXPECT_EQ(ExceedsLocalNameLimit(std::string(c.length, 'x')), c.exceeds) << c.length;
}

// A server listing a name longer than a local file name can be: that entry is skipped with a
// warning, the rest of the folder syncs, and the run ends as it would without it.
TEST_F(FtpLocationSafety, OverLongServerNameIsSkippedNotTheRun) {
  for (auto kind : {FtpServer::Kind::Hostile, FtpServer::Kind::HostileListOnly}) {
    SCOPED_TRACE(FtpServer::Name(kind));
    if (auto why = FtpServer::Unavailable(kind); !why.empty()) GTEST_SKIP() << why;
    server.reset();
    Start(kind);
    service->SetRules({});
    fs::remove_all(dir / "local");
    const std::string longest(255, 'k');
    server->Put("/data/ok.txt", "fine");
    server->Put("/data/" + longest, "just fits");
    server->SetListing("/data/", {{"ok.txt", false},
                                  {longest, false},
                                  {std::string(5000, 'n'), false},
                                  {std::string(256, 'm'), false},
                                  {std::string(300, 'd'), true}});
    TSyncItem& rule = LocalAndFtp();
    const auto log = Sync(rule);
    EXPECT_EQ(Find(log, "Criticial error"), nullptr) << ::testing::PrintToString(Titles(log));
    EXPECT_EQ(Count(log, "Sync Success!"), 1) << ::testing::PrintToString(Titles(log));
    EXPECT_EQ(Get("local/ok.txt"), "fine");
    EXPECT_EQ(Get("local/" + longest), "just fits");
    EXPECT_GE(Count(log, "Unsafe name from FTP server"), 3);
    const TLog* skipped = Find(log, "Unsafe name from FTP server");
    ASSERT_NE(skipped, nullptr);
    EXPECT_EQ(skipped->Mode, TLogMode::Warning);
    EXPECT_LT(skipped->Text.size(), 1000u);  // the log shows the start of such a name, not all of it
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir / "local")) names.push_back(entry.path().filename());
    EXPECT_THAT(names, ::testing::UnorderedElementsAre("ok.txt", longest));
  }
}

}  // namespace
}  // namespace orvel
