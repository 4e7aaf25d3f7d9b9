/*
 * Gives sync tests a real FTP server and helpers that build FTP location texts, make rules pairing
 * a local folder with a server folder, and read or stamp server files straight on disk. Serve must
 * run first, since every other helper dereferences server.
 */
#pragma once
// Rules with local and FTP locations against a real server on 127.0.0.1.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/tests/SyncFixture.h"
#include "engine/tests/ftp/FtpServer.h"

namespace orvel::testing {

class FtpSyncFixture : public SyncFixture {
protected:
  void Serve(FtpServer::Kind kind) {
    // Skipping returns from Serve only; when Serve is called from SetUp, gtest then skips the test
    // body, so server is never touched while null.
    if (auto why = FtpServer::Unavailable(kind); !why.empty()) GTEST_SKIP() << why;
    server = std::make_unique<FtpServer>(kind);
  }

  std::string FtpText(const std::string& path) const {
    return BuildFtpLocationText(server->UserName(), server->Password(), "127.0.0.1", path, server->Port());
  }

  // A rule over a local folder and an FTP folder.
  TSyncItem& LocalAndFtp(const std::string& local = "local", const std::string& remote = "/data/") {
    TSyncItem& rule = MakeRule({local}, "Web site");
    rule.AddLocation(FtpText(remote), TFolderType::FTP, {TLocationMakeOption::CreateItems});
    // The folder is made on disk as the server's user, so the server path exists before the first
    // run.
    server->MakeFolder(remote);
    return rule;
  }

  std::string Remote(const std::string& path) const { return ReadFile(server->Local(path)); }
  bool RemoteHas(const std::string& path) const { return std::filesystem::exists(server->Local(path)); }
  void SetRemoteMTime(const std::string& path, std::time_t seconds) const {
    // Access and modification times both get whole seconds with zero nanoseconds.
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, server->Local(path).c_str(), times, 0), 0) << path;
  }

  std::unique_ptr<FtpServer> server;
};

}  // namespace orvel::testing
