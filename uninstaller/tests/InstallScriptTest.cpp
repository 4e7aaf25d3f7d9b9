// scripts/install puts the product where the uninstaller finds it, and the uninstaller takes it
// away again.
#include "platform/InstallationRecord.h"
#include "testsupport/TempDir.h"
#include "uninstaller/tests/UninstallFixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace orvel {
namespace {

namespace fs = std::filesystem;
using testing::Exists;
using testing::Home;
using testing::ReadFile;
using testing::RunProgram;
using testing::TempDir;
using testing::WriteFile;

const std::string Script = ORVEL_INSTALL_SCRIPT;
const std::vector<std::string> NoDisplay = {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", "LANG=C"};

// A build folder as the script expects it, the desktop program being a small script.
class InstallScript : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directories(build_ / "uninstaller");
    fs::copy_file(ORVEL_UNINSTALLER, build_ / "uninstaller/OrvelUninstaller");
    fs::create_directories(build_ / "shell");
    WriteFile(build_ / "shell/OrvelSync", "#!/bin/sh\nexec sleep 60\n");
    ::chmod((build_ / "shell/OrvelSync").c_str(), 0755);
  }
  void TearDown() override { unsetenv("ORVEL_SYSTEM_ROOT"); }

  testing::TProcessResult Install(const std::string& mode, const std::vector<std::string>& environment = {}) {
    return RunProgram(Script, {mode, "--build", build_.path().string()}, false, environment);
  }

  TempDir build_;
};

TEST_F(InstallScript, UserInstallationIsFoundInTheMenuAndRemovedByTheUninstaller) {
  fs::create_directories(Home() / "Desktop");
  const testing::TProcessResult installed = Install("--user");
  ASSERT_EQ(installed.ExitCode, 0) << installed.Output;

  const fs::path target = Home() / ".local/opt/Orvel Sync";
  for (const char* name : {"OrvelSync", "OrvelUninstaller", "OrvelSync.svg"}) EXPECT_TRUE(Exists(target / name)) << name;
  const fs::path menuEntry = fs::path(std::getenv("XDG_DATA_HOME")) / "applications/Orvel Sync.desktop";
  const fs::path desktopEntry = Home() / "Desktop/Orvel Sync.desktop";
  const std::string entry = ReadFile(menuEntry);
  EXPECT_NE(entry.find("\nExec=\"" + (target / "OrvelSync").string() + "\"\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nIcon=" + (target / "OrvelSync.svg").string() + "\n"), std::string::npos) << entry;
  EXPECT_EQ(ReadFile(desktopEntry), entry);
  const platform::TInstallationRecord record =
      platform::ReadInstallationRecord(platform::InstallationRecordFile("Orvel Sync", false));
  EXPECT_EQ(record.InstallLocation, target.string());
  EXPECT_EQ(record.DisplayVersion, "0.10.0.0");

  const fs::path data = fs::path(std::getenv("XDG_CONFIG_HOME")) / "Velmor Software/Sync Service";
  WriteFile(data / "configuration.ini", "[Settings]\n");
  // Installing again over the installation is fine.
  ASSERT_EQ(Install("--user").ExitCode, 0);

  const testing::TProcessResult removed = RunProgram((target / "OrvelUninstaller").string(), {"-silent"}, false, NoDisplay);
  EXPECT_EQ(removed.ExitCode, 0) << removed.Output;
  EXPECT_FALSE(Exists(target));
  EXPECT_FALSE(Exists(menuEntry));
  EXPECT_FALSE(Exists(desktopEntry));
  EXPECT_FALSE(Exists(data));
  EXPECT_FALSE(Exists(platform::InstallationRecordFile("Orvel Sync", false)));
  EXPECT_TRUE(testing::WaitUntil([] { return testing::TempCopyFolders().empty(); }, 20)) << "the temporary copy stays";
}

TEST_F(InstallScript, DesktopEntryQuotesAnOddInstallPath) {
  const fs::path home = Home() / "we$ird \"x\" `y` 100% \\ home";
  fs::create_directories(home);
  ASSERT_EQ(Install("--user", {"HOME=" + home.string(), "XDG_DATA_HOME=", "XDG_CONFIG_HOME="}).ExitCode, 0);
  const std::string entry = ReadFile(home / ".local/share/applications/Orvel Sync.desktop");
  const std::string expected = "Exec=\"" + Home().string() + "/we\\$ird \\\"x\\\" \\`y\\` 100%% \\\\ home/.local/opt/Orvel Sync/OrvelSync\"\n";
  EXPECT_NE(entry.find(expected), std::string::npos) << entry;
  EXPECT_TRUE(Exists(home / ".local/share/Velmor Software/Installations/Orvel Sync.ini"));
}

TEST_F(InstallScript, SystemInstallationGoesBelowTheSystemRoot) {
  TempDir system;
  const testing::TProcessResult installed = Install("--system", {"ORVEL_SYSTEM_ROOT=" + system.path().string()});
  ASSERT_EQ(installed.ExitCode, 0) << installed.Output;
  const fs::path target = system / "opt/Orvel Sync";
  EXPECT_TRUE(Exists(target / "OrvelSync"));
  const fs::path entry = system / "usr/local/share/applications/Orvel Sync.desktop";
  EXPECT_TRUE(Exists(entry));
  EXPECT_FALSE(Exists(Home() / "Desktop/Orvel Sync.desktop"));
  setenv("ORVEL_SYSTEM_ROOT", system.path().c_str(), 1);
  const std::string recordFile = platform::InstallationRecordFile("Orvel Sync", true);
  EXPECT_EQ(platform::ReadInstallationRecord(recordFile).InstallLocation, target.string());

  if (::geteuid() != 0) GTEST_SKIP() << "removing an installation for all users needs root's rights";
  const testing::TProcessResult removed = RunProgram((target / "OrvelUninstaller").string(), {"-silent"}, false,
                                                     {"ORVEL_SYSTEM_ROOT=" + system.path().string(), "DISPLAY="});
  EXPECT_EQ(removed.ExitCode, 0) << removed.Output;
  EXPECT_FALSE(Exists(target));
  EXPECT_FALSE(Exists(entry));
  EXPECT_FALSE(Exists(recordFile));
}

TEST_F(InstallScript, WithoutTheDesktopProgramItSaysSoAndWritesNoRecord) {
  fs::remove(build_ / "shell/OrvelSync");
  const testing::TProcessResult installed = Install("--user");
  EXPECT_EQ(installed.ExitCode, 0);
  EXPECT_NE(installed.Output.find("the desktop program OrvelSync is not built yet"), std::string::npos)
      << installed.Output;
  EXPECT_TRUE(Exists(Home() / ".local/opt/Orvel Sync/OrvelUninstaller"));
  EXPECT_FALSE(Exists(platform::InstallationRecordFile("Orvel Sync", false)));
  EXPECT_FALSE(Exists(fs::path(std::getenv("XDG_DATA_HOME")) / "applications/Orvel Sync.desktop"));
}

TEST_F(InstallScript, RefusesBadArgumentsAndAMissingBuild) {
  EXPECT_EQ(RunProgram(Script, {}).ExitCode, 2);
  EXPECT_EQ(RunProgram(Script, {"--everyone"}).ExitCode, 2);
  fs::remove(build_ / "uninstaller/OrvelUninstaller");
  const testing::TProcessResult missing = Install("--user");
  EXPECT_EQ(missing.ExitCode, 1);
  EXPECT_NE(missing.Output.find("OrvelUninstaller is missing"), std::string::npos);
}

}  // namespace
}  // namespace orvel
