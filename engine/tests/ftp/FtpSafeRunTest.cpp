// Runs against a real FTP server that must not lose a user's files: a server folder that comes
// back nearly empty, a folder deleted here that was changed there, and names the server keeps
// under another spelling.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/tests/ftp/FtpSyncFixture.h"

namespace orvel {
namespace {

using testing::FtpServer;

class FtpSafeRun : public testing::FtpSyncFixture {
protected:
  void SetUp() override { Serve(FtpServer::Kind::PureFtpd); }

  TRunOutcome RunQueued(const TSyncItem& rule) {
    int index = 0;
    for (std::size_t i = 0; i < service->Rules().size(); ++i)
      if (&service->Rules()[i] == &rule) index = static_cast<int>(i);
    service->ClearLogs();
    service->SetQueue({index});
    service->SetSyncMode(TSyncMode::Force);
    service->SyncQueue();
    return service->LastOutcome(index);
  }
};

// The server lists a sub-folder with one file left of twenty-one: the level's deletions cross the
// share, so the rule waits and nothing here is deleted.
TEST_F(FtpSafeRun, SubFolderThatComesBackNearlyEmptyIsHeld) {
  TSyncItem& rule = LocalAndFtp();
  Put("local/top.txt", "top");
  for (int n = 0; n < 21; ++n) Put("local/sub/" + std::to_string(n) + ".txt", std::to_string(n));
  auto log = Sync(rule);
  ASSERT_EQ(Count(log, "Sync Success!"), 1) << ::testing::PrintToString(Titles(log));
  for (int n = 1; n < 21; ++n) std::filesystem::remove(server->Local("/data/sub/" + std::to_string(n) + ".txt"));
  const TRunOutcome outcome = RunQueued(rule);
  EXPECT_EQ(outcome.Result, TRunResult::Failed);
  log = service->Log();
  EXPECT_NE(Find(log, "Too many deletions"), nullptr) << ::testing::PrintToString(Titles(log));
  EXPECT_EQ(Count(log, "Deleted File"), 0);
  for (int n = 0; n < 21; ++n) EXPECT_TRUE(Has("local/sub/" + std::to_string(n) + ".txt")) << n;
  EXPECT_TRUE(service->Snapshot().Rules[0].MassDeletionHeld);
}

// A folder deleted here holds, on the server, a file added and a file edited since the last sync:
// the server has no trash, so only the unchanged file goes; the others stay and come back here.
TEST_F(FtpSafeRun, DeletedFolderKeepsWhatChangedOnTheServer) {
  TSyncItem& rule = LocalAndFtp();
  Put("local/top.txt", "top");
  Put("local/project/same.txt", "unchanged");
  Put("local/project/edited.txt", "version 1");
  auto log = Sync(rule);
  ASSERT_EQ(Count(log, "Sync Success!"), 1) << ::testing::PrintToString(Titles(log));
  std::filesystem::remove_all(dir / "local/project");
  server->Put("/data/project/added.txt", "added on the server");
  server->Put("/data/project/edited.txt", "version 2");
  // A server keeps whole seconds: an edit of the same size in the second of the sync looks alike.
  SetRemoteMTime("/data/project/edited.txt", static_cast<std::time_t>(rule.LastScanMs / 1000) + 60);
  log = Sync(rule);
  EXPECT_EQ(Count(log, "Deleted Directory"), 0) << ::testing::PrintToString(Titles(log));
  EXPECT_EQ(Remote("/data/project/added.txt"), "added on the server");
  EXPECT_EQ(Remote("/data/project/edited.txt"), "version 2");
  EXPECT_FALSE(RemoteHas("/data/project/same.txt"));
  EXPECT_EQ(Get("local/project/added.txt"), "added on the server");
  EXPECT_EQ(Get("local/project/edited.txt"), "version 2");
  EXPECT_FALSE(Has("local/project/same.txt"));
}

// The server stores a folder under another name than the one asked for ("notes " as "notes_"):
// the run reports it, and the next run never reads the local folder as deleted on the server.
TEST_F(FtpSafeRun, FolderTheServerRenamesIsNeverDeletedHere) {
  TSyncItem& rule = LocalAndFtp();
  Put("local/top.txt", "top");
  Put("local/notes /only copy.txt", "the only copy");
  Sync(rule);
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    const auto log = Sync(rule);
    EXPECT_EQ(Get("local/notes /only copy.txt"), "the only copy");
    EXPECT_EQ(Count(log, "Deleted Directory") + Count(log, "Deleted File"), 0)
        << ::testing::PrintToString(Titles(log));
  }
}

}  // namespace
}  // namespace orvel
