#include <gtest/gtest.h>

#include "windows/location/MountTable.h"

namespace orvel::windows {
namespace {

// The browser's home views come from these lines: escaped blanks in mount points, network file
// systems by type, volumes by where they are mounted.
TEST(MountTable, ParsesMountInfoAndSortsNetworkFromVolumes) {
  const std::string text =
      "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
      "41 22 8:17 / /media/anna/USB\\040Stick rw,nosuid shared:30 - vfat /dev/sdb1 rw\n"
      "42 22 0:50 / /mnt/office rw,relatime shared:31 - cifs //server/Office\\040Share rw,vers=3.0\n"
      "43 22 0:51 / /mnt/nas rw shared:32 master:3 - nfs4 nas:/export rw\n"
      "44 22 0:52 / /home/anna/remote rw - fuse.sshfs anna@box:/srv rw\n"
      "45 22 0:53 / /run/user/1000/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw\n"
      "46 22 0:5 / /proc rw - proc proc rw\n"
      "broken line\n";
  const auto mounts = TMountTable::Parse(text);
  ASSERT_EQ(mounts.size(), 7u);
  EXPECT_EQ(mounts[1].MountPoint, "/media/anna/USB Stick");
  EXPECT_EQ(mounts[2].Source, "//server/Office Share");
  const bool network[] = {false, false, true, true, true, true, false};
  const bool volume[] = {false, true, false, false, false, false, false};
  for (std::size_t i = 0; i < mounts.size(); ++i) {
    SCOPED_TRACE(mounts[i].MountPoint);
    EXPECT_EQ(TMountTable::IsNetwork(mounts[i]), network[i]);
    EXPECT_EQ(TMountTable::IsVolume(mounts[i]), volume[i]);
  }
  EXPECT_FALSE(TMountTable::Read().empty());  // this process's own table
  EXPECT_TRUE(TMountTable::Read("/no/such/file").empty());
}

}  // namespace
}  // namespace orvel::windows
