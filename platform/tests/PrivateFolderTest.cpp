/*
 * Tests the making and checking of private working folders. MakePrivateFolder creates a new, empty
 * folder with a given prefix directly in a parent, with mode 0700 and owned by the effective user.
 * IsPrivateFolder accepts only such a folder. The second test builds folders that each fail the
 * check in one way: too open, another prefix, a link, another parent, missing and, when run as
 * root, another owner.
 */
#include "platform/PrivateFolder.h"

#include "testsupport/TempDir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

namespace orvel::platform {
namespace {

namespace fs = std::filesystem;
using orvel::testing::TempDir;
using orvel::testing::WriteFile;

constexpr const char* Prefix = "copy.";

TEST(PrivateFolder, IsNewForEachCallAndOnlyOursToEnter) {
  TempDir parent;
  // Names another user may have put there ahead of us are no obstacle.
  fs::create_directories(parent / "copy.");
  // A file already holding a prefixed name must be left as it was, so creation picks an unused
  // name rather than overwriting.
  WriteFile(parent / "copy.XXXXXX", "foreign");
  // One parent is given with a trailing slash and one without; both must yield a folder directly
  // inside the parent.
  const std::string first = MakePrivateFolder(parent.path().string() + "/", Prefix);
  const std::string second = MakePrivateFolder(parent.path().string(), Prefix);
  EXPECT_NE(first, second);
  for (const std::string& folder : {first, second}) {
    EXPECT_EQ(fs::path(folder).parent_path(), parent.path());
    struct stat facts {};
    ASSERT_EQ(::lstat(folder.c_str(), &facts), 0);
    EXPECT_TRUE(S_ISDIR(facts.st_mode));
    // Masking with 07777 keeps the setuid, setgid and sticky bits, so any of those would fail the
    // check as well as wider permissions.
    EXPECT_EQ(facts.st_mode & 07777, 0700u);
    EXPECT_EQ(facts.st_uid, ::geteuid());
    EXPECT_TRUE(IsPrivateFolder(folder, parent.path().string(), Prefix));
    EXPECT_TRUE(fs::is_empty(folder));
  }
  EXPECT_EQ(testing::ReadFile(parent / "copy.XXXXXX"), "foreign");
  // A missing parent is not created: making the folder fails with std::system_error.
  EXPECT_THROW(MakePrivateFolder((parent / "missing").string(), Prefix), std::system_error);
}

TEST(PrivateFolder, AFolderThatCouldBeAnotherUsersIsNotOurs) {
  TempDir parent;
  TempDir elsewhere;
  const std::string ours = MakePrivateFolder(parent.path().string(), Prefix);
  fs::create_directory(parent / "copy.open");
  fs::permissions(parent / "copy.open", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                            fs::perms::others_read | fs::perms::others_exec);
  fs::create_directory(parent / "other.123456");
  fs::permissions(parent / "other.123456", fs::perms::owner_all);
  // A link to our own private folder still fails, so the check must look at the link itself and
  // not follow it to the target.
  fs::create_directory_symlink(ours, parent / "copy.link");
  const std::string elsewhereOurs = MakePrivateFolder(elsewhere.path().string(), Prefix);
  struct Case {
    std::string path;
    const char* why;
  };
  const Case cases[] = {
      {(parent / "copy.open").string(), "readable by others"},
      {(parent / "other.123456").string(), "another prefix"},
      {(parent / "copy.link").string(), "a link"},
      {elsewhereOurs, "in another folder"},
      {(parent / "copy.missing").string(), "missing"},
  };
  for (const Case& c : cases) EXPECT_FALSE(IsPrivateFolder(c.path, parent.path().string(), Prefix)) << c.why;

  // Giving a folder to another owner needs root, so only this last case is skipped otherwise; the
  // cases above run either way.
  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
  ASSERT_EQ(::chown(ours.c_str(), 65534, 65534), 0);
  EXPECT_FALSE(IsPrivateFolder(ours, parent.path().string(), Prefix)) << "another user's";
}

}  // namespace
}  // namespace orvel::platform
