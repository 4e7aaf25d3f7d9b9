/*
 * Checks where installation records live and how they go through writing, reading and deletion. It
 * covers the per-user folder built from XDG_DATA_HOME and the all-users folder under /var/lib,
 * which ORVEL_SYSTEM_ROOT can move. It then takes one record file through writing, a partial
 * rewrite, deletion and a folder standing in its place.
 */
#include "platform/InstallationRecord.h"

#include "testsupport/TempDir.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace orvel::platform {
namespace {

namespace fs = std::filesystem;
using orvel::testing::TempDir;
using orvel::testing::WriteFile;

TEST(InstallationRecord, FoldersForOneUserAndForAllUsers) {
  // The test needs XDG_DATA_HOME set, as the expected per-user path is built from it.
  const std::string data = std::getenv("XDG_DATA_HOME");
  EXPECT_EQ(InstallationRecordFile("Orvel Sync", false), data + "/Velmor Software/Installations/Orvel Sync.ini");
  EXPECT_EQ(InstallationRecordFile("Orvel Sync", true), "/var/lib/Velmor Software/Installations/Orvel Sync.ini");
  TempDir root;
  // The trailing slash shows that SystemRoot drops it, giving the bare folder; a root of "/" alone
  // reads as empty, meaning no prefix.
  setenv("ORVEL_SYSTEM_ROOT", (root.str() + "/").c_str(), 1);
  EXPECT_EQ(SystemRoot(), root.path().string());
  // The all-users folder is the system root with /var/lib/... appended, ending in a slash.
  EXPECT_EQ(InstallationRecordFolder(true), root.path().string() + "/var/lib/Velmor Software/Installations/");
  setenv("ORVEL_SYSTEM_ROOT", "/", 1);
  EXPECT_EQ(SystemRoot(), "");
  unsetenv("ORVEL_SYSTEM_ROOT");
}

TEST(InstallationRecord, WritesReadsAndDeletes) {
  TempDir folder;
  const std::string file = (folder / "records/Orvel Sync.ini").string();
  EXPECT_FALSE(ReadInstallationRecord(file).Exists);
  WriteInstallationRecord(file, "/opt/Orvel Sync", "1.2.3.4");
  TInstallationRecord record = ReadInstallationRecord(file);
  EXPECT_TRUE(record.Exists && record.HasInstallLocation && record.HasDisplayVersion);
  EXPECT_EQ(record.InstallLocation, "/opt/Orvel Sync");
  EXPECT_EQ(record.DisplayVersion, "1.2.3.4");

  // A record without InstallLocation shows that each Has flag reflects what the file holds for its
  // key rather than defaulting to true.
  WriteFile(file, "[Uninstall]\nDisplayVersion=2\n");
  record = ReadInstallationRecord(file);
  EXPECT_TRUE(record.Exists);
  EXPECT_FALSE(record.HasInstallLocation);
  EXPECT_EQ(record.InstallLocation, "");

  DeleteInstallationRecord(file);
  EXPECT_FALSE(fs::exists(file));
  // Deleting a record that is already gone does not throw; only a real failure to remove does, as
  // the folder case shows.
  EXPECT_NO_THROW(DeleteInstallationRecord(file));
  fs::create_directories(file);  // a folder in its place is no record and cannot be unlinked
  EXPECT_FALSE(ReadInstallationRecord(file).Exists);
  EXPECT_THROW(DeleteInstallationRecord(file), std::system_error);
}

}  // namespace
}  // namespace orvel::platform
