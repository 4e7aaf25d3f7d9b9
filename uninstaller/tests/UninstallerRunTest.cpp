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

struct TExit {
  int code;
};

struct TStarted {
  std::string program;
  std::vector<std::string> arguments;
  std::string folder;
  bool hidden;
};

// A run whose starts are recorded and whose end is an exception the test catches.
struct RecordedRun {
  explicit RecordedRun(std::vector<std::string> arguments) : run(Make(std::move(arguments))) {}

  TRunEnvironment Make(std::vector<std::string> arguments) {
    TRunEnvironment environment;
    environment.ExePath = "/tmp/uninstaller_temp";
    environment.Arguments = std::move(arguments);
    environment.Start = [this](const std::string& program, const std::vector<std::string>& args,
                               const std::string& folder, bool hidden) {
      started.push_back({program, args, folder, hidden});
      return true;
    };
    environment.Exit = [](int code) { throw TExit{code}; };
    environment.Sleep = [](int) {};
    return environment;
  }

  int ExitCodeOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const TExit& exit) {
      return exit.code;
    }
    return -1;
  }

  std::vector<TStarted> started;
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
    const TStarted& start = recorded.started[0];
    EXPECT_EQ(start.program, "pkexec");
    ASSERT_GE(start.arguments.size(), 7u);
    EXPECT_EQ(start.arguments.front(), "env");
    const std::vector<std::string> tail(start.arguments.end() - 6, start.arguments.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"/tmp/uninstaller_temp", "-alluser", "-force", "-auto-delete", "-silent",
                                              "my folder"}));
    const std::string config = "XDG_CONFIG_HOME=" + std::string(std::getenv("XDG_CONFIG_HOME"));
    EXPECT_NE(std::find(start.arguments.begin(), start.arguments.end(), config), start.arguments.end());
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
  EXPECT_EQ(recorded.started[0].program, "/tmp/uninstaller_temp");
  EXPECT_EQ(recorded.started[0].arguments,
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
    const TStarted& start = recorded.started[0];
    EXPECT_EQ(start.program, "/bin/sh");
    EXPECT_EQ(start.arguments,
              (std::vector<std::string>{"-c", "sleep 3; rm -f -- \"$1\"", "sh", "/tmp/uninstaller_temp"}));
    EXPECT_EQ(start.folder, "/");
    EXPECT_TRUE(start.hidden);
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
