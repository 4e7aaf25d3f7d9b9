// orvelsync-cli with an FTP location on a real server on 127.0.0.1.
#include <cstdlib>

#include "cli/tests/CliFixture.h"
#include "engine/tests/ftp/FtpServer.h"

namespace orvel::cli::testing {
namespace {

namespace fs = std::filesystem;
using orvel::testing::FtpServer;
using orvel::testing::ReadFile;
using orvel::testing::WriteFile;

using CliFtp = CliTest;

// The rule pairs a local folder with the server's /site folder, so one forced sync must copy files
// both ways and never write the FTP password to output or to rule files.
TEST_F(CliFtp, RuleWithAnFtpFolderSyncsAndKeepsThePasswordOffDisk) {
  // Unavailable returns an empty string when a local server can run; any other text becomes the
  // reason the test is skipped.
  if (auto why = FtpServer::Unavailable(FtpServer::Kind::PureFtpd); !why.empty()) GTEST_SKIP() << why;
  FtpServer server;
  server.Put("/site/from-server.txt", "remote");
  WriteFile(Path("site/index.html"), "local");
  // The URL carries the user name and port but no password; the password reaches the child process
  // only through the environment variable set below.
  const std::string url = "ftp://" + server.UserName() + "@127.0.0.1:" + std::to_string(server.Port()) + "/site";

  // Set only around the add and the first sync, which inherit it as child processes; it is removed
  // before the second sync so that run must rely on what the rule stored.
  setenv("ORVELSYNC_FTP_PASSWORD", server.Password().c_str(), 1);
  const TRunResult add = Cli({"rule", "add", "Site", Path("site").string(), url});
  ASSERT_EQ(add.ExitCode, 0) << add.Err;
  const TRunResult sync = Cli({"sync", "--force"});
  unsetenv("ORVELSYNC_FTP_PASSWORD");
  EXPECT_EQ(sync.ExitCode, 0) << sync.Out << sync.Err;
  EXPECT_EQ(ReadFile(server.Local("/site/index.html")), "local");
  EXPECT_EQ(ReadFile(Path("site/from-server.txt")), "remote");

  // The password is in neither the output nor any rule file.
  EXPECT_EQ(sync.Out.find(server.Password()), std::string::npos);
  // Every regular file under Rules is searched, so a password written into any rule or location
  // file fails the test.
  for (const auto& entry : fs::recursive_directory_iterator(Data() / "Rules")) {
    if (entry.is_regular_file()) {
      EXPECT_EQ(ReadFile(entry.path()).find(server.Password()), std::string::npos) << entry.path();
    }
  }
  // The log prints the location with **** in place of the password.
  EXPECT_TRUE(HasLine(sync.Out, {"FTP Server: ", ":****@127.0.0.1/site/"})) << sync.Out;

  // Without the variable the stored password still serves.
  WriteFile(Path("site/second.txt"), "2");
  const TRunResult again = Cli({"sync", "--force"});
  EXPECT_EQ(again.ExitCode, 0) << again.Out << again.Err;
  EXPECT_EQ(ReadFile(server.Local("/site/second.txt")), "2");
}

}  // namespace
}  // namespace orvel::cli::testing
