/*
 * Drives DoUninstallStep through steps 1 to 3 against fake installations built by the fixture and
 * checks what each step removes. Step 1 removes the desktop entries, step 2 the install and data
 * folders, and step 3 the record, which is also where Success gets set. One TRemovalFlags object
 * is passed to every step of a run, because it carries Success and ErrorFlag from step to step.
 * TRemovalPart splits an all-users removal into root's part and the user's part.
 */
#include "uninstaller/RemovalSteps.h"

#include "testsupport/TempDir.h"
#include "uninstaller/tests/UninstallFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace orvel {
namespace {

namespace fs = std::filesystem;
using testing::Exists;
using testing::InstallForUser;
using testing::TempDir;
using testing::TFakeInstall;
using testing::WriteFile;

// Builds a per-user record that points at the fake install folder and passes it through
// MakeAppInfo, as a real run does.
TAppInfo InfoFor(const TFakeInstall& install) {
  TPreviousInstall record;
  record.Exists = true;
  record.Kind = TInstallSupport::ThisUser;
  record.InstallPath = install.InstallFolder.string();
  return MakeAppInfo(record);
}

TEST(RemovalSteps, ThreeStepsRemoveEntriesFoldersAndRecord) {
  const TFakeInstall install = InstallForUser();
  const TAppInfo info = InfoFor(install);
  // MakeAppInfo derives the data folder itself, and it matches the fixture's
  // $XDG_CONFIG_HOME/Velmor Software/Sync Service.
  EXPECT_EQ(info.AppDataPath, install.DataFolder.string());
  TRemovalFlags flags;

  DoUninstallStep(1, info, flags);
  for (const fs::path& entry : install.Entries) EXPECT_FALSE(Exists(entry)) << entry;
  EXPECT_TRUE(Exists(install.InstallFolder));
  DoUninstallStep(2, info, flags);
  EXPECT_FALSE(Exists(install.InstallFolder));
  EXPECT_FALSE(Exists(install.DataFolder));
  EXPECT_TRUE(Exists(install.DataFolder.parent_path()));  // the company folder stays
  // Success is set only by step 3, so it is still false after the folders are gone.
  EXPECT_FALSE(flags.Success);
  DoUninstallStep(3, info, flags);
  EXPECT_FALSE(Exists(install.RecordFile));
  EXPECT_TRUE(flags.Success);
  EXPECT_FALSE(flags.ErrorFlag);

  // Missing entries and folders are no error; other step numbers do nothing.
  TRemovalFlags again;
  // A second run over the removed installation: steps 0 and 4 have no effect, and step 3 sets
  // Success again although there was nothing left to remove.
  for (int step : {0, 1, 2, 3, 4}) EXPECT_NO_THROW(DoUninstallStep(step, info, again));
  EXPECT_TRUE(again.Success);
}

TEST(RemovalSteps, KeptDataAndAnEmptyInstallPath) {
  const TFakeInstall install = InstallForUser();
  TAppInfo info = InfoFor(install);
  // RemoveProgramData false keeps the data folder, and an empty InstallPath leaves the install
  // folder alone; the record still goes and the run counts as a success.
  info.RemoveProgramData = false;
  info.InstallPath.clear();
  TRemovalFlags flags;
  for (int step = 1; step <= 3; ++step) DoUninstallStep(step, info, flags);
  EXPECT_TRUE(Exists(install.DataFolder / "configuration.ini"));
  EXPECT_TRUE(Exists(install.InstallFolder / "OrvelSync"));
  EXPECT_FALSE(Exists(install.RecordFile));
  EXPECT_TRUE(flags.Success);
}

TEST(RemovalSteps, LinksOutOfTheInstallFolderAreRemovedNotFollowed) {
  TempDir outside;
  WriteFile(outside / "precious.txt", "keep me");
  const TFakeInstall install = InstallForUser();
  // One link points at an outside folder and one at an outside file; removing the install folder
  // must delete the links without descending into or deleting their targets.
  fs::create_symlink(outside.path(), install.InstallFolder / "linked folder");
  fs::create_symlink(outside / "precious.txt", install.InstallFolder / "linked file");
  // A desktop entry that is a link to a user's file: the link goes, the file stays.
  fs::remove(install.Entries[0]);
  // The menu entry is replaced by a link to the outside file.
  fs::create_symlink(outside / "precious.txt", install.Entries[0]);
  TRemovalFlags flags;
  for (int step = 1; step <= 3; ++step) DoUninstallStep(step, InfoFor(install), flags);
  EXPECT_FALSE(Exists(install.InstallFolder));
  EXPECT_FALSE(Exists(install.Entries[0]));
  EXPECT_EQ(testing::ReadFile(outside / "precious.txt"), "keep me");
  EXPECT_TRUE(flags.Success);
}

TEST(RemovalSteps, AnInstallFolderTurnedUnsafeAfterStartIsLeftAndFailsTheRun) {
  const TFakeInstall install = InstallForUser();
  const TAppInfo info = InfoFor(install);
  // Without the program file the folder fails the install-folder check, like the folder without
  // OrvelSync in the record test, so step 2 stops with ErrorFlag set before it reaches the data
  // folder.
  fs::remove(install.InstallFolder / "OrvelSync");  // no longer the product's folder
  TRemovalFlags flags;
  for (int step = 1; step <= 3; ++step) DoUninstallStep(step, info, flags);
  EXPECT_TRUE(Exists(install.InstallFolder / "resources/OrvelSync.svg"));
  EXPECT_TRUE(Exists(install.DataFolder));  // the error ends step 2
  EXPECT_TRUE(flags.ErrorFlag);
  EXPECT_FALSE(flags.Success);
  EXPECT_FALSE(Exists(install.RecordFile));  // step 3 still runs
}

TEST(RemovalSteps, EachPartOfAnAllUsersInstallationRemovesOnlyItsOwn) {
  TempDir system;
  setenv("ORVEL_SYSTEM_ROOT", system.path().c_str(), 1);
  // Only the data folder and the autostart entry of this per-user install are used; its record is
  // deleted so that GetPreviousInstall finds just the all-users record.
  const TFakeInstall user = InstallForUser();  // the data folder and the autostart entry
  fs::remove(user.RecordFile);
  const TFakeInstall all = testing::InstallForAllUsers(ORVEL_UNINSTALLER);
  TPreviousInstall record = GetPreviousInstall(ProductName, TInstallSupport::Both);
  ASSERT_FALSE(record.UserInstall());
  const TAppInfo info = MakeAppInfo(record);
  // Even for an all-users record, the data folder is the per-user one of whoever runs the
  // uninstaller.
  ASSERT_EQ(info.AppDataPath, user.DataFolder.string());
  // The fixture appends entries in the order applications, Desktop, autostart, so index 2 is the
  // autostart entry.
  const fs::path autostart = user.Entries[2];

  // Root's part, even with the data folder asked for: the user's things stay.
  TRemovalFlags root;
  for (int step = 1; step <= 3; ++step) DoUninstallStep(step, info, root, TRemovalPart::Root);
  EXPECT_FALSE(Exists(all.InstallFolder));
  EXPECT_FALSE(Exists(all.Entries[0]));
  EXPECT_FALSE(Exists(all.RecordFile));
  EXPECT_TRUE(root.Success);
  EXPECT_TRUE(Exists(user.DataFolder / "configuration.ini"));
  EXPECT_TRUE(Exists(autostart));

  // The user's part: the data folder and the autostart entry, nothing of root's, no success of
  // its own.
  const TFakeInstall again = testing::InstallForAllUsers(ORVEL_UNINSTALLER);
  TRemovalFlags mine;
  for (int step = 1; step <= 3; ++step) DoUninstallStep(step, info, mine, TRemovalPart::User);
  EXPECT_FALSE(Exists(user.DataFolder));
  EXPECT_FALSE(Exists(autostart));
  EXPECT_TRUE(Exists(again.InstallFolder / "OrvelSync"));
  EXPECT_TRUE(Exists(again.Entries[0]));
  EXPECT_TRUE(Exists(again.RecordFile));
  EXPECT_FALSE(mine.Success);
  EXPECT_FALSE(mine.ErrorFlag);
  unsetenv("ORVEL_SYSTEM_ROOT");
}

TEST(RemovalSteps, AllUsersEntriesLieInTheCommonApplicationsFolder) {
  TempDir system;
  setenv("ORVEL_SYSTEM_ROOT", system.path().c_str(), 1);
  // The false argument gives the all-users locations below ORVEL_SYSTEM_ROOT, where there is no
  // desktop folder; the true argument gives the per-user applications folder below $XDG_DATA_HOME.
  EXPECT_EQ(ProgramsFolder(false), (system / "usr/local/share/applications").string());
  EXPECT_EQ(DesktopFolder(false), "");
  EXPECT_EQ(ProgramsFolder(true), std::string(std::getenv("XDG_DATA_HOME")) + "/applications");
  unsetenv("ORVEL_SYSTEM_ROOT");
}

}  // namespace
}  // namespace orvel
