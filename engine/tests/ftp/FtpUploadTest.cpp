// What an upload leaves on the server and what passes through the download cache.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/ftp/FtpCacheName.h"
#include "engine/tests/SyncFixture.h"
#include "engine/tests/ftp/FtpServer.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;
using testing::FtpServer;

class FtpUpload : public testing::SyncFixture {
protected:
  void Start(FtpServer::Kind kind) {
    if (auto why = FtpServer::Unavailable(kind); !why.empty()) GTEST_SKIP() << why;
    server = std::make_unique<FtpServer>(kind);
    server->MakeFolder("/data/");
  }

  TSyncItem& LocalAndFtp() {
    TSyncItem& rule = MakeRule({"local"}, "Web site");
    rule.AddLocation(
        BuildFtpLocationText(server->UserName(), server->Password(), "127.0.0.1", "/data/", server->Port()),
        TFolderType::FTP, {TLocationMakeOption::CreateItems});
    return rule;
  }

  std::int64_t ServerSeconds(const std::string& path) const {
    const auto time = fs::last_write_time(server->Local(path));
    return std::chrono::duration_cast<std::chrono::seconds>(
               fs::file_time_type::clock::to_sys(time).time_since_epoch())
        .count();
  }
  void SetServerSeconds(const std::string& path, std::int64_t seconds) const {
    fs::last_write_time(server->Local(path), fs::file_time_type::clock::from_sys(
                                                 std::chrono::sys_seconds(std::chrono::seconds(seconds))));
  }

  std::unique_ptr<FtpServer> server;
};

// An upload carries the source's time, so the server's copy does not look newer than the file
// it came from: an edit saved at the source during the upload, or a server clock ahead of ours,
// would otherwise make the old server copy win the next run.
TEST_F(FtpUpload, UploadKeepsTheSourcesTime) {
  for (auto kind : {FtpServer::Kind::Hostile, FtpServer::Kind::PureFtpd}) {
    SCOPED_TRACE(FtpServer::Name(kind));
    if (!FtpServer::Unavailable(kind).empty()) continue;
    Start(kind);
    service->SetRules({});
    fs::remove_all(dir / "local");
    TSyncItem& rule = LocalAndFtp();
    Put("local/report.txt", "first draft");
    SetMTime("local/report.txt", 1700000000);
    auto log = Sync(rule);
    ASSERT_EQ(Count(log, "Sync Success!"), 1) << ::testing::PrintToString(Titles(log));
    EXPECT_EQ(ServerSeconds("/data/report.txt"), 1700000000);
    EXPECT_EQ(Count(log, "FTP server keeps upload times"), 0);

    // The source changes with an older date than the upload happened at: it still wins.
    Put("local/report.txt", "second draft");
    SetMTime("local/report.txt", 1700000100);
    log = Sync(rule);
    EXPECT_EQ(testing::ReadFile(server->Local("/data/report.txt")), "second draft");
    EXPECT_EQ(Get("local/report.txt"), "second draft");
    server.reset();
  }
}

// A server without MFMT stamps every upload with the upload time. The log says so once per
// connection, and its copies do not win by that date where their content can be compared.
TEST_F(FtpUpload, ServerThatCannotSetTimesIsNamedOnceAndServerEditsStillWin) {
  Start(FtpServer::Kind::NoSetTime);
  TSyncItem& rule = LocalAndFtp();
  Put("local/a.txt", "a one");
  Put("local/b.txt", "b one");
  SetMTime("local/a.txt", 1700000000);
  SetMTime("local/b.txt", 1700000000);
  auto log = Sync(rule);
  ASSERT_EQ(Count(log, "Sync Success!"), 1) << ::testing::PrintToString(Titles(log));
  ASSERT_EQ(Count(log, "FTP server keeps upload times"), 1);
  EXPECT_EQ(Find(log, "FTP server keeps upload times")->Mode, TLogMode::Warning);
  EXPECT_GT(ServerSeconds("/data/a.txt"), 1700000000);

  // An edit on the server still travels back: the server's date is the one compared.
  server->Put("/data/a.txt", "a two");
  log = Sync(rule);
  EXPECT_EQ(Get("local/a.txt"), "a two");

  // Equal content: nothing is copied, whatever the dates say.
  log = Sync(rule);
  EXPECT_EQ(Count(log, "File Copy"), 0) << ::testing::PrintToString(Titles(log));
}

// Cache files were "temp_compare_" + name: a long name passed the 255-byte limit of a file
// name, so the file was compared by size only, or never copied.
TEST_F(FtpUpload, LongNamesPassThroughTheCache) {
  Start(FtpServer::Kind::Hostile);
  TSyncItem& rule = LocalAndFtp();
  const std::string compared(245, 'c'), copied(252, 'n');
  server->Put("/data/" + copied, "only on the server");
  Put("local/" + compared, "local text");
  SetMTime("local/" + compared, 1700000000);
  server->Put("/data/" + compared, "newer text");  // same size, other content, newer
  SetServerSeconds("/data/" + compared, 1700000100);
  const auto log = Sync(rule);
  EXPECT_EQ(Count(log, "Sync Success!"), 1) << ::testing::PrintToString(Titles(log));
  EXPECT_EQ(Get("local/" + copied), "only on the server");
  EXPECT_EQ(Get("local/" + compared), "newer text");
  EXPECT_EQ(Count(log, "Error downloading file \"" + compared + "\""), 0);
  EXPECT_TRUE(fs::is_empty(service->LocalCache()));

  // The name depends on the server, account and path, never on the name's length.
  const TSyncFolder& ftp = rule.Locations[1];
  TSyncFolder other = ftp;
  other.Location = BuildFtpLocationText("someone-else", "", "127.0.0.1", "/data/", server->Port());
  EXPECT_EQ(FtpCacheFileName(ftp, "temp_compare_", copied).size(), 13u + 64u);
  EXPECT_NE(FtpCacheFileName(ftp, "temp_", copied), FtpCacheFileName(other, "temp_", copied));
  EXPECT_NE(FtpCacheFileName(ftp, "temp_", "a"), FtpCacheFileName(ftp, "temp_", "b"));
}

}  // namespace
}  // namespace orvel
