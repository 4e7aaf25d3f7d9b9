#include "uninstaller/UninstallerRun.h"

#include "platform/InstallationRecord.h"
#include "testsupport/TempDir.h"
#include "uninstaller/PreviousInstall.h"
#include "uninstaller/tests/UninstallFixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvel {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::WriteFile;

using testing::RecordingEnvironment;
using testing::TExitCalled;
using testing::TStartedProgram;

// A run whose starts are recorded and whose end is an exception the test catches.
struct RecordedRun {
  explicit RecordedRun(const std::vector<std::string>& arguments, int waitedCode = 0)
      : run(RecordingEnvironment({arguments.begin() + 1, arguments.end()}, started, nullptr, waitedCode)) {}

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

// What the user's own process removes of an installation for all users: found through the
// user's environment, so never by root.
struct UsersPart {
  UsersPart() {
    fs::create_directories(data);
    WriteFile(data / "configuration.ini", "[Settings]\n");
    fs::create_directories(autostart.parent_path());
    WriteFile(autostart, "[Desktop Entry]\n");
  }
  bool Present() const { return testing::Exists(data / "configuration.ini") && testing::Exists(autostart); }
  bool Gone() const { return !testing::Exists(data) && !testing::Exists(autostart); }
  fs::path config = std::getenv("XDG_CONFIG_HOME");
  fs::path data = config / "Velmor Software/Sync Service";
  fs::path autostart = config / "autostart/Orvel Sync.desktop";
};

// An installation for all users below a system root of the test's, a user's part beside it, and
// a pkexec on PATH that is never run (the runs here only record what they start).
class AllUsersRun : public ::testing::Test {
protected:
  void SetUp() override {
    setenv("ORVEL_SYSTEM_ROOT", system_.path().c_str(), 1);
    fs::remove(platform::InstallationRecordFile("Orvel Sync", false));  // a per-user one would win
    install_ = testing::InstallForAllUsers(ORVEL_UNINSTALLER);
    WriteFile(bin_ / "pkexec", "#!/bin/sh\nexit 99\n");
    ::chmod((bin_ / "pkexec").c_str(), 0755);
  }
  void TearDown() override { unsetenv("ORVEL_SYSTEM_ROOT"); }

  // The run as the copy in the temporary folder finds it, without root's rights.
  std::unique_ptr<RecordedRun> Run(const std::vector<std::string>& arguments, int waitedCode = 0) {
    auto recorded = std::make_unique<RecordedRun>(arguments, waitedCode);
    TPreviousInstall record = GetPreviousInstall(ProductName, TInstallSupport::Both);
    EXPECT_TRUE(record.Exists && !record.UserInstall());
    recorded->run.AppInfo = MakeAppInfo(record);
    recorded->run.IsAdmin = false;
    return recorded;
  }
  bool RootsPartPresent() const {
    return testing::Exists(install_.InstallFolder / "OrvelSync") && testing::Exists(install_.Entries[0]) &&
           testing::Exists(install_.RecordFile);
  }
  std::string Installed() const { return (install_.InstallFolder / UninstallerExecutable).string(); }

  TempDir system_;
  TempDir bin_;
  testing::TFakeInstall install_;
};

TEST_F(AllUsersRun, SilentlyTheUserRemovesTheirPartAndHandsRootsToTheInstalledUninstaller) {
  if (::geteuid() != 0) GTEST_SKIP() << "an installed uninstaller of root's needs root to make";
  const std::vector<std::string> arguments = {"/tmp/uninstaller_temp", "-auto-delete", "/silent", "my folder"};
  {
    // Without pkexec a restart would come back without the rights, again and again.
    PathGuard path((system_ / "nothing").string());
    UsersPart user;
    const auto recorded = Run(arguments);
    EXPECT_EQ(recorded->ExitCodeOf([&] { recorded->run.ParseCommandLine(); }), 1);
    EXPECT_TRUE(recorded->started.empty());
    EXPECT_TRUE(user.Present());
  }
  {
    PathGuard path(bin_.path().string());
    UsersPart user;
    const auto recorded = Run(arguments);
    EXPECT_EQ(recorded->ExitCodeOf([&] { recorded->run.ParseCommandLine(); }), 3);
    ASSERT_EQ(recorded->started.size(), 2u);
    // Root runs the installed uninstaller, told nothing of the caller's environment.
    const TStartedProgram& start = recorded->started[0];
    EXPECT_EQ(start.Program, "pkexec");
    EXPECT_EQ(start.Arguments, (std::vector<std::string>{Installed(), "-alluser", "-force", "-auto-delete", "-silent",
                                                          "my folder"}));
    // The user's part went first, by the user; root's part waits for root.
    EXPECT_TRUE(user.Gone());
    EXPECT_TRUE(RootsPartPresent());
    // The copy deletes itself: the elevated run does not need it.
    EXPECT_EQ(recorded->started[1].Program, "/bin/sh");
    EXPECT_EQ(recorded->started[1].Arguments.back(), "/tmp/uninstaller_temp");
  }
  {
    // Kept data stays; -silent is added for root when the run did not ask for it.
    PathGuard path(bin_.path().string());
    UsersPart user;
    const auto recorded = Run({"/tmp/uninstaller_temp", "-keep-app-data", "-silent"});
    EXPECT_EQ(recorded->ExitCodeOf([&] { recorded->run.ParseCommandLine(); }), 3);
    EXPECT_TRUE(testing::Exists(user.data / "configuration.ini"));
    EXPECT_FALSE(testing::Exists(user.autostart));
  }
  {
    // An elevated restart that still has no rights ends instead of restarting once more.
    PathGuard path(bin_.path().string());
    UsersPart user;
    std::vector<std::string> restarted = arguments;
    restarted.insert(restarted.begin() + 1, {"-alluser", "-force"});
    const auto recorded = Run(restarted);
    EXPECT_EQ(recorded->ExitCodeOf([&] { recorded->run.ParseCommandLine(); }), 1);
    EXPECT_TRUE(recorded->started.empty());
    EXPECT_TRUE(user.Present());
  }
  // A per-user installation, or a run with the rights already, does not restart.
  RecordedRun userInstall(arguments);
  userInstall.run.AppInfo.UserInstall = true;
  EXPECT_EQ(userInstall.ExitCodeOf([&] { userInstall.run.CheckElevation(); }), -1);
  RecordedRun admin(arguments);
  admin.run.IsAdmin = true;
  EXPECT_EQ(admin.ExitCodeOf([&] { admin.run.CheckElevation(); }), -1);
  EXPECT_TRUE(userInstall.started.empty() && admin.started.empty());
}

TEST_F(AllUsersRun, FromTheWindowRootsPartIsOneWaitedSilentRunOfTheInstalledUninstaller) {
  if (::geteuid() != 0) GTEST_SKIP() << "an installed uninstaller of root's needs root to make";
  PathGuard path(bin_.path().string());
  // 126: the user declined the password prompt.
  for (const int code : {0, 126}) {
    UsersPart user;
    const auto recorded = Run({"/tmp/uninstaller_temp", "-auto-delete", "-language", "de"}, code);
    // The window is ours: no restart before it opens.
    EXPECT_EQ(recorded->ExitCodeOf([&] { recorded->run.ParseCommandLine(); }), -1);
    EXPECT_TRUE(recorded->started.empty());
    recorded->run.DoUninstallStep(1);
    EXPECT_FALSE(testing::Exists(user.autostart));
    EXPECT_TRUE(recorded->started.empty());
    recorded->run.DoUninstallStep(2);
    EXPECT_FALSE(testing::Exists(user.data));
    ASSERT_EQ(recorded->started.size(), 1u);
    const TStartedProgram& root = recorded->started[0];
    EXPECT_TRUE(root.Waited);
    EXPECT_EQ(root.Program, "pkexec");
    EXPECT_EQ(root.Arguments, (std::vector<std::string>{Installed(), "-alluser", "-force", "-auto-delete", "-language",
                                                         "de", "-silent"}));
    recorded->run.DoUninstallStep(3);
    EXPECT_EQ(recorded->started.size(), 1u);
    EXPECT_EQ(recorded->run.Flags.Success, code == 0) << code;
    EXPECT_EQ(recorded->run.Flags.ErrorFlag, code != 0) << code;
    EXPECT_TRUE(RootsPartPresent());  // that is root's to remove
  }
}

TEST_F(AllUsersRun, RootNeverRunsAFileAUserCanStillChange) {
  if (::geteuid() != 0) GTEST_SKIP() << "files of root's and of another user need root to make";
  PathGuard path(bin_.path().string());
  TempDir users;
  ASSERT_EQ(::chown(users.path().c_str(), 65534, 65534), 0);
  const fs::path installed = Installed();
  struct Case {
    const char* what;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"the uninstaller is another user's", [&] { ASSERT_EQ(::chown(installed.c_str(), 65534, 65534), 0); }},
      {"anyone may write it", [&] { ::chmod(installed.c_str(), 0777); }},
      {"the install folder is another user's",
       [&] { ASSERT_EQ(::chown(install_.InstallFolder.c_str(), 65534, 65534), 0); }},
      {"it is a link to another user's file",
       [&] {
         WriteFile(users / "OrvelUninstaller", "#!/bin/sh\n");
         ASSERT_EQ(::chown((users / "OrvelUninstaller").c_str(), 65534, 65534), 0);
         fs::remove(installed);
         fs::create_symlink(users / "OrvelUninstaller", installed);
       }},
      {"it is missing", [&] { fs::remove(installed); }},
  };
  for (const Case& c : cases) {
    fs::remove_all(system_.path());
    fs::create_directory(system_.path());
    install_ = testing::InstallForAllUsers(ORVEL_UNINSTALLER);
    UsersPart user;
    c.change();
    for (const std::string mode : {"-silent", "-start"}) {
      const auto recorded = Run({"/tmp/uninstaller_temp", mode});
      EXPECT_EQ(recorded->ExitCodeOf([&] { recorded->run.ParseCommandLine(); }), 1) << c.what << " " << mode;
      EXPECT_TRUE(recorded->started.empty()) << c.what;
      EXPECT_TRUE(user.Present()) << c.what;
      EXPECT_TRUE(RootsPartPresent()) << c.what;
    }
  }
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
