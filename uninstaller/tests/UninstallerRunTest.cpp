#include "uninstaller/UninstallerRun.h"

#include "testsupport/TempDir.h"
#include "uninstaller/tests/UninstallFixture.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace orvel {
namespace {

using testing::TempDir;
using testing::WriteFile;

using testing::RecordingEnvironment;
using testing::TExitCalled;
using testing::TStartedProgram;

// A run whose starts are recorded and whose end is an exception the test catches.
struct RecordedRun {
  explicit RecordedRun(const std::vector<std::string>& arguments)
      : run(RecordingEnvironment({arguments.begin() + 1, arguments.end()}, started)) {}

  int ExitCodeOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const TExitCalled& exit) {
      return exit.Code;
    }
    return -1;
  }

  std::vector<TStartedProgram> started;
  TUninstallerRun run;
};

class PathGuard {
public:
  explicit PathGuard(const std::string& path) : old_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    setenv("PATH", path.c_str(), 1);
  }
  ~PathGuard() { setenv("PATH", old_.c_str(), 1); }

private:
  std::string old_;
};

TEST(UninstallerRun, AnAllUsersInstallationRestartsElevatedWithTheRunsOptions) {
  TempDir bin;
  const std::vector<std::string> arguments = {"/tmp/uninstaller_temp", "-auto-delete", "/silent", "my folder"};
  {
    // Without pkexec a restart would come back without the rights, again and again.
    PathGuard path(bin.path().string());
    RecordedRun recorded(arguments);
    recorded.run.AppInfo.UserInstall = false;
    EXPECT_EQ(recorded.ExitCodeOf([&] { recorded.run.CheckElevation(); }), 1);
    EXPECT_TRUE(recorded.started.empty());
  }
  WriteFile(bin / "pkexec", "#!/bin/sh\n");
  ::chmod((bin / "pkexec").c_str(), 0755);
  {
    PathGuard path(bin.path().string());
    RecordedRun recorded(arguments);
    recorded.run.AppInfo.UserInstall = false;
    EXPECT_EQ(recorded.ExitCodeOf([&] { recorded.run.CheckElevation(); }), 3);
    ASSERT_EQ(recorded.started.size(), 1u);
    const TStartedProgram& start = recorded.started[0];
    EXPECT_EQ(start.Program, "pkexec");
    ASSERT_GE(start.Arguments.size(), 7u);
    EXPECT_EQ(start.Arguments.front(), "env");
    const std::vector<std::string> tail(start.Arguments.end() - 6, start.Arguments.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"/tmp/uninstaller_temp", "-alluser", "-force", "-auto-delete", "-silent",
                                              "my folder"}));
    const std::string config = "XDG_CONFIG_HOME=" + std::string(std::getenv("XDG_CONFIG_HOME"));
    EXPECT_NE(std::find(start.Arguments.begin(), start.Arguments.end(), config), start.Arguments.end());
  }
  {
    // An elevated restart that still has no rights ends instead of restarting once more.
    PathGuard path(bin.path().string());
    std::vector<std::string> restarted = arguments;
    restarted.insert(restarted.begin() + 1, {"-alluser", "-force"});
    RecordedRun recorded(restarted);
    recorded.run.AppInfo.UserInstall = false;
    EXPECT_EQ(recorded.ExitCodeOf([&] { recorded.run.CheckElevation(); }), 1);
    EXPECT_TRUE(recorded.started.empty());
  }
  // A per-user installation, or a run with the rights already, does not restart.
  RecordedRun user(arguments);
  user.run.AppInfo.UserInstall = true;
  EXPECT_EQ(user.ExitCodeOf([&] { user.run.CheckElevation(); }), -1);
  RecordedRun admin(arguments);
  admin.run.IsAdmin = true;
  EXPECT_EQ(admin.ExitCodeOf([&] { admin.run.CheckElevation(); }), -1);
  EXPECT_TRUE(user.started.empty() && admin.started.empty());
}

TEST(UninstallerRun, LanguageRestartPutsTheChoiceFirstAndEndsWithFour) {
  RecordedRun recorded({"/tmp/uninstaller_temp", "-auto-delete", "-language", "fr"});
  EXPECT_EQ(recorded.ExitCodeOf([&] { recorded.run.RestartProgram({"-language", "de"}, false); }), 4);
  ASSERT_EQ(recorded.started.size(), 1u);
  EXPECT_EQ(recorded.started[0].Program, "/tmp/uninstaller_temp");
  EXPECT_EQ(recorded.started[0].Arguments,
            (std::vector<std::string>{"-language", "de", "-force", "-auto-delete", "-language", "fr"}));
}

TEST(UninstallerRun, FinishingDeletesTheCopyThroughAScriptArgumentAndSetsTheCode) {
  for (const bool success : {true, false}) {
    RecordedRun recorded({"/tmp/uninstaller_temp"});
    recorded.run.AutoDelete = true;
    recorded.run.Flags.Success = success;
    EXPECT_EQ(recorded.ExitCodeOf([&] { recorded.run.FinishUninstaller(); }), success ? 0 : 1);
    EXPECT_TRUE(recorded.run.Finishing);
    ASSERT_EQ(recorded.started.size(), 1u);
    const TStartedProgram& start = recorded.started[0];
    EXPECT_EQ(start.Program, "/bin/sh");
    EXPECT_EQ(start.Arguments,
              (std::vector<std::string>{"-c", "sleep 3; rm -f -- \"$1\"", "sh", "/tmp/uninstaller_temp"}));
    EXPECT_EQ(start.Folder, "/");
    EXPECT_TRUE(start.Hidden);
  }
  // Without auto-delete nothing is started; a visible window is closed instead of exiting.
  RecordedRun windowed({"/tmp/uninstaller_temp"});
  bool closed = false;
  windowed.run.WindowVisible = [] { return true; };
  windowed.run.CloseWindow = [&] { closed = true; };
  EXPECT_EQ(windowed.ExitCodeOf([&] { windowed.run.FinishUninstaller(); }), -1);
  EXPECT_TRUE(closed);
  EXPECT_EQ(windowed.run.ExitCode, 1);
  EXPECT_TRUE(windowed.started.empty());
}

}  // namespace
}  // namespace orvel
