/*
 * Checks how GetPreviousInstall chooses between the per-user and the all-users installation record
 * and reads the values in it, and which install folders UnsafeInstallFolderReason refuses. The
 * fixture points ORVEL_SYSTEM_ROOT at a fresh temporary folder for each test, so the all-users
 * record path from InstallationRecordFile(..., true) lies below it and never touches the real
 * system. Records are written with WriteRecord or WriteFile and read back through
 * GetPreviousInstall and MakeAppInfo.
 */
#include "platform/InstallationRecord.h"
#include "testsupport/TempDir.h"
#include "uninstaller/AppInfo.h"
#include "uninstaller/PreviousInstall.h"
#include "uninstaller/tests/UninstallFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace orvel {
namespace {

namespace fs = std::filesystem;
using testing::Home;
using testing::TempDir;
using testing::WriteFile;
using testing::WriteRecord;

class InstallationRecordTest : public ::testing::Test {
protected:
  // Set before each test so SystemRecord() resolves below the temporary root; TearDown unsets it
  // so later tests in this process do not inherit it.
  void SetUp() override { setenv("ORVEL_SYSTEM_ROOT", system_.path().c_str(), 1); }
  void TearDown() override { unsetenv("ORVEL_SYSTEM_ROOT"); }
  fs::path UserRecord() const { return platform::InstallationRecordFile("Orvel Sync", false); }
  fs::path SystemRecord() const { return platform::InstallationRecordFile("Orvel Sync", true); }
  TempDir system_;
};

TEST_F(InstallationRecordTest, ThePerUserRecordWins) {
  // With neither record written, nothing is found.
  EXPECT_FALSE(GetPreviousInstall("Orvel Sync", TInstallSupport::Both).Exists);

  WriteRecord(SystemRecord(), "/opt/Orvel Sync");
  TPreviousInstall found = GetPreviousInstall("Orvel Sync", TInstallSupport::Both);
  EXPECT_TRUE(found.Exists);
  EXPECT_FALSE(found.UserInstall());
  EXPECT_EQ(found.InstallPath, "/opt/Orvel Sync");

  // With both records present, Both prefers the per-user one, and MakeAppInfo carries its record
  // file along; asking for AllUser still returns the system record.
  WriteRecord(UserRecord(), "/home/someone/.local/opt/Orvel Sync");
  found = GetPreviousInstall("Orvel Sync", TInstallSupport::Both);
  EXPECT_TRUE(found.UserInstall());
  EXPECT_EQ(found.InstallPath, "/home/someone/.local/opt/Orvel Sync");
  EXPECT_EQ(found.RecordFile, UserRecord().string());
  EXPECT_EQ(MakeAppInfo(found).RecordFile, UserRecord().string());

  found = GetPreviousInstall("Orvel Sync", TInstallSupport::AllUser);
  EXPECT_EQ(found.InstallPath, "/opt/Orvel Sync");
}

TEST_F(InstallationRecordTest, VersionsAndMissingValues) {
  fs::create_directories(UserRecord().parent_path());
  struct Case {
    const char* text;
    TVersion version;
  };
  for (const Case& c : {Case{"1.11.0.0", {1, 11, 0, 0}}, Case{"1,11,0,0", {1, 11, 0, 0}}, Case{"1-11-0-0", {1, 11, 0, 0}},
                        Case{"2", {2, 0, 0, 0}}, Case{"beta", {}}}) {
    WriteFile(UserRecord(), std::string("[Uninstall]\nDisplayVersion=") + c.text + "\n");
    const TPreviousInstall found = GetPreviousInstall("Orvel Sync", TInstallSupport::Both);
    EXPECT_TRUE(found.Exists) << c.text;
    EXPECT_EQ(found.Version, c.version) << c.text;
    // These records have no InstallLocation, so the path stays empty and the executable location
    // is just "/OrvelSync" joined to that empty path.
    EXPECT_EQ(found.InstallPath, "");
    EXPECT_EQ(MakeAppInfo(found).ExeLocation, "/OrvelSync");
  }
}

TEST(InstallFolderSafety, RefusesFoldersWhoseRemovalWouldHitTheUsersFiles) {
  TempDir root;
  const fs::path good = root / "Orvel Sync";
  fs::create_directories(good);
  WriteFile(good / "OrvelSync", "program");
  const fs::path empty = root / "Documents";
  fs::create_directories(empty);
  WriteFile(empty / "letter.txt", "dear");
  const fs::path linked = root / "Linked";
  fs::create_directories(linked);
  fs::create_symlink(good / "OrvelSync", linked / "OrvelSync");
  // The home folder holds a file named OrvelSync, so the home cases below are refused even though
  // the program file is present.
  WriteFile(Home() / "OrvelSync", "a program in the home folder");
  fs::create_directories(Home() / "sub");

  struct Case {
    std::string path;
    bool refused;
  };
  // A path is refused when its reason text is non-empty. An empty path and a folder that does not
  // exist pass; the root, the home folder (also through "sub/.."), its parent, a folder without
  // OrvelSync, a folder whose OrvelSync is a link, and a relative path are refused.
  const std::vector<Case> cases = {
      {"", false},
      {good.string(), false},
      {good.string() + "/", false},
      {(root / "gone").string(), false},
      {"/", true},
      {"//", true},
      {Home().string(), true},
      {Home().string() + "/", true},
      {(Home() / "sub/..").string(), true},
      {Home().parent_path().string(), true},
      {empty.string(), true},
      {linked.string(), true},
      {"relative/Orvel Sync", true},
  };
  for (const Case& c : cases) EXPECT_EQ(!UnsafeInstallFolderReason(c.path).empty(), c.refused) << c.path;
}

}  // namespace
}  // namespace orvel
