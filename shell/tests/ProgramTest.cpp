/*
 * Runs the built desktop program and the command-line tool as separate processes. The fixture's
 * data folder is the one GetUserAppDataFolder returns, which the program started without options
 * is expected to lock. RunCli starts the command-line tool with the given arguments, waits up to
 * 60 s, and returns its exit code and both output streams. TearDown kills a program that is still
 * running.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <filesystem>

#include "shell/tests/ShellFixture.h"
#include "testsupport/TempDir.h"
#include "util/Paths.h"

namespace orvel::shell {
namespace {

namespace fs = std::filesystem;
using orvel::testing::ReadFile;
using orvel::testing::TempDir;
using testing::DataFolderLocked;
using testing::WaitUntil;

struct Result {
  int exitCode = -1;
  QString out, err;
};

Result RunCli(const QStringList& arguments) {
  QProcess cli;
  cli.start(ORVEL_CLI_PROGRAM, arguments);
  // A time-out is recorded as a test failure, but the result is still returned.
  EXPECT_TRUE(cli.waitForFinished(60000));
  return {cli.exitCode(), QString::fromLocal8Bit(cli.readAllStandardOutput()),
          QString::fromLocal8Bit(cli.readAllStandardError())};
}

// The real OrvelSync, started as a user would, in this test's throwaway home.
class ProgramTest : public ::testing::Test {
protected:
  void TearDown() override {
    if (program.state() != QProcess::NotRunning) {
      program.kill();
      program.waitForFinished();
    }
  }
  TempDir root;
  std::string data = GetUserAppDataFolder("Sync Service", 1, true);
  QProcess program;
};

TEST_F(ProgramTest, WhileRunningTheCommandLineMayReadButNotChangeAndSIGTERMSaves) {
  testing::PrepareDataFolder(data, root.path(), true);
  program.start(ORVEL_SYNC_PROGRAM, {});
  // Stops on the lock or on an early exit, so a program that failed to start shows its error below
  // instead of timing out.
  ASSERT_TRUE(WaitUntil([&] { return DataFolderLocked(data) || program.state() == QProcess::NotRunning; }));
  ASSERT_EQ(program.state(), QProcess::Running) << program.readAllStandardError().toStdString();

  const struct {
    QStringList arguments;
    int exitCode;
  } commands[] = {{{"sync"}, 3}, {{"rule", "remove", "Reports"}, 3}, {{"rules"}, 0}};
  for (const auto& command : commands) {
    SCOPED_TRACE(command.arguments.join(' ').toStdString());
    const Result result = RunCli(command.arguments);
    EXPECT_EQ(result.exitCode, command.exitCode) << result.err.toStdString();
    if (command.exitCode == 3) {
      EXPECT_TRUE(result.err.contains("in use by another Orvel Sync process"));
    }
  }
  EXPECT_TRUE(fs::exists(data + "Rules"));

  // terminate sends SIGTERM. On it the program must save its files and release the lock.
  program.terminate();
  ASSERT_TRUE(program.waitForFinished(60000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
  EXPECT_EQ(ReadFile(data + "settings.ini"), "[General]\nCheck for Updates=1\n");
  EXPECT_TRUE(fs::exists(data + "configuration.ini"));
  EXPECT_FALSE(DataFolderLocked(data));
  EXPECT_EQ(RunCli({"rule", "remove", "Reports"}).exitCode, 0) << "free again once OrvelSync ended";
}

TEST_F(ProgramTest, WithoutADisplayPointsToTheServiceAndEnds) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // Removes every variable through which Qt could find a display.
  for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) environment.remove(variable);
  // Starts without a data folder, so its absence afterwards shows the program created nothing.
  fs::remove_all(data);
  program.setProcessEnvironment(environment);
  program.start(ORVEL_SYNC_PROGRAM, {"-ui"});
  ASSERT_TRUE(program.waitForFinished(60000));
  EXPECT_EQ(program.exitCode(), 1);
  const QString error = QString::fromLocal8Bit(program.readAllStandardError());
  EXPECT_TRUE(error.contains("orvelsync-cli serve")) << error.toStdString();
  // The message must fit on exactly one line.
  EXPECT_EQ(error.count('\n'), 1);
  EXPECT_FALSE(fs::exists(data)) << "nothing started";
}

}  // namespace
}  // namespace orvel::shell
