/*
 * Checks TConfinedFolder, which opens a folder below a root without following any link below the
 * root and then keeps working through the handle it holds. The first test opens relative paths
 * under a user-made link to the root and expects each refused path to throw std::system_error with
 * a set errc and the root's path in the message. The second test swaps a held folder for a link to
 * another folder. It then shows that listing, hashing, copying, renaming, removal and folder
 * creation all still act on the folder first reached.
 */
#include "platform/ConfinedFolder.h"

#include "testsupport/TempDir.h"
#include "util/AtomicFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace orvel::platform {
namespace {

namespace fs = std::filesystem;
using orvel::testing::ReadFile;
using orvel::testing::TempDir;
using orvel::testing::WriteFile;

// RENAME_EXCHANGE swaps both names in one step, so neither name is ever missing during the swap.
void Exchange(const fs::path& a, const fs::path& b) {
  ASSERT_EQ(::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE), 0) << std::strerror(errno);
}

// Below the root no link is followed, wherever it stands on the way; the root itself may be
// reached through links the user made.
TEST(ConfinedFolder, ReachesFoldersBelowTheRootWithoutFollowingALink) {
  TempDir dir;
  WriteFile(dir / "real/loc/a/b/file.txt", "inside");
  WriteFile(dir / "outside/b/file.txt", "outside");
  fs::create_directory_symlink(dir / "real/loc", dir / "chosen");  // the user's own link to the location
  fs::create_directory_symlink(dir / "outside", dir / "real/loc/link");
  fs::create_directory_symlink(dir / "outside", dir / "real/loc/a/deeper-link");
  WriteFile(dir / "real/loc/plain", "not a folder");

  // The reported path keeps the root as the caller spelled it, through the link, rather than the
  // resolved "real/loc".
  const auto reached = TConfinedFolder::Open(dir.str() + "chosen", "a/b/");
  EXPECT_EQ(reached->Path(), dir.str() + "chosen/a/b/");
  EXPECT_TRUE(reached->Facts("file.txt").Exists);
  // A root given with a trailing slash and an empty relative path still yields exactly one slash
  // before the end.
  EXPECT_EQ(TConfinedFolder::Open(dir.str() + "chosen/", "")->Path(), dir.str() + "chosen/");

  // A link anywhere on the way gives ELOOP. ".." is refused with EACCES wherever it would lead,
  // even "../loc/a", which ends inside the same location.
  const struct {
    const char* relative;
    std::errc error;
  } refused[] = {
      {"link", std::errc::too_many_symbolic_link_levels},
      {"link/b", std::errc::too_many_symbolic_link_levels},
      {"a/deeper-link/", std::errc::too_many_symbolic_link_levels},
      {"plain", std::errc::not_a_directory},
      {"missing/b", std::errc::no_such_file_or_directory},
      {"a/../link", std::errc::permission_denied},
      {"../loc/a", std::errc::permission_denied},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.relative);
    try {
      TConfinedFolder::Open(dir.str() + "chosen", c.relative);
      ADD_FAILURE() << "reached";
    } catch (const std::system_error& error) {
      EXPECT_EQ(error.code(), std::make_error_code(c.error)) << error.what();
      // The message names the refused path in the caller's spelling under "chosen/", which lets a
      // user see which entry failed.
      EXPECT_NE(std::string(error.what()).find(dir.str() + "chosen/"), std::string::npos) << error.what();
    }
  }
}

// Once held, a folder stays the folder that was reached: swapping it for a link to another folder
// afterwards leads none of its operations there.
TEST(ConfinedFolder, HeldFolderStaysTheOneReachedWhenALinkIsSwappedIn) {
  TempDir dir;
  WriteFile(dir / "loc/sub/file.txt", "inside");
  WriteFile(dir / "loc/sub/gone.txt", "inside");
  WriteFile(dir / "loc/sub/tree/t.txt", "inside");
  WriteFile(dir / "loc/source.txt", "copied in");
  for (const char* name : {"file.txt", "gone.txt", "tree/t.txt", "new.txt"})
    WriteFile(dir / "private" / name, std::string("private ") + name);
  fs::create_directory_symlink(dir / "private", dir / "loc/swap");
  const auto held = TConfinedFolder::Open(dir.str() + "loc", "sub");
  const auto top = TConfinedFolder::Open(dir.str() + "loc", "");
  // After the swap, "loc/sub" is a link to "private" and the folder that was held is now named
  // "loc/swap".
  Exchange(dir / "loc/sub", dir / "loc/swap");  // "sub" now leads to the private folder

  std::vector<std::string> listed;
  held->Visit(true, [&](FolderEntry& entry) { listed.push_back(entry.Name); });
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"file.txt", "gone.txt", "tree"}));
  // The held file is the one now at loc/swap, not private/file.txt.
  EXPECT_EQ(held->HashMD5("file.txt"), FileHashMD5((dir / "loc/swap/file.txt").string()));
  // The source is read through the root's handle and the temporary file lands in the held folder;
  // Rename then gives it its final name there.
  const std::string temp = held->CopyToTemp(*top, "source.txt", "new.txt");
  held->Rename(temp, "new.txt");
  held->RemoveFile("gone.txt");
  held->RemoveTree("tree");
  held->MakeFolder("made");

  EXPECT_EQ(ReadFile(dir / "loc/swap/new.txt"), "copied in");
  EXPECT_FALSE(fs::exists(dir / "loc/swap/gone.txt"));
  EXPECT_FALSE(fs::exists(dir / "loc/swap/tree"));
  EXPECT_TRUE(fs::is_directory(dir / "loc/swap/made"));
  for (const char* name : {"file.txt", "gone.txt", "tree/t.txt", "new.txt"})
    EXPECT_EQ(ReadFile(dir / "private" / name), std::string("private ") + name) << name;
  EXPECT_FALSE(fs::exists(dir / "private/made"));
  // IsAt compares the held folder with whatever the path leads to now, so it follows the folder to
  // its new name.
  EXPECT_FALSE(held->IsAt(dir.str() + "loc/sub/"));
  EXPECT_TRUE(held->IsAt(dir.str() + "loc/swap/"));
  // The entry itself is not followed either: a link in a file's place is read as a link.
  fs::create_symlink(dir / "private/file.txt", dir / "loc/swap/link.txt");
  EXPECT_TRUE(held->Facts("link.txt").IsLink);
  EXPECT_EQ(held->HashMD5("link.txt"), FileHashMD5((dir / "loc/swap/link.txt").string()));
  // The digest of a link is that of its text, which differs from the digest of the file it points
  // to.
  EXPECT_NE(held->HashMD5("link.txt"), FileHashMD5((dir / "private/file.txt").string()));
  // MakeFolder refuses a name already taken, here by a link.
  EXPECT_THROW(held->MakeFolder("link.txt"), std::system_error);
}

}  // namespace
}  // namespace orvel::platform
