/*
 * Tests moving files and folders to the desktop trash: plain paths go through MoveFileToTrash and
 * MoveFolderToTrash, and entries of a held TConfinedFolder go through MoveToTrashAt. The held
 * cases include a folder swapped for a link mid-move and names of the wrong kind. Results are
 * checked by scanning the trash's info records for a Path= line naming the original path, then
 * reading the matching item under Trash/files.
 */
#include "platform/Trash.h"

#include "platform/ConfinedFolder.h"
#include "platform/RaceHook.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

namespace orvel::platform {
namespace {

namespace fs = std::filesystem;
using orvel::testing::ReadFile;
using orvel::testing::TempDir;
using orvel::testing::WriteFile;

// Turns each %XX into the byte with that hex value, and copies a % with fewer than two characters
// after it as is. For example "100%25.txt" gives "100%.txt".
std::string PercentDecode(const std::string& text) {
  std::string result;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      result += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      result += text[i];
    }
  }
  return result;
}

// The trash of the test's own data folder (the test entry point points XDG_DATA_HOME at a
// throwaway folder on the same file system as $TMPDIR).
fs::path TrashFolder() { return fs::path(std::getenv("XDG_DATA_HOME")) / "Trash"; }

// The name under Trash/files of the item whose record gives `original` as its path.
std::optional<std::string> TrashedName(const fs::path& original) {
  const fs::path info = TrashFolder() / "info";
  // No info folder means nothing was trashed yet, so no record can match.
  if (!fs::is_directory(info)) return std::nullopt;
  for (const auto& entry : fs::directory_iterator(info)) {
    if (entry.path().extension() != ".trashinfo") continue;
    std::istringstream record(ReadFile(entry.path()));
    std::string line;
    // A Path= line counts only after the [Trash Info] header line has been seen.
    bool header = false;
    while (std::getline(record, line)) {
      if (line == "[Trash Info]") header = true;
      // Path= values are decoded before the compare, so a name with a space or % matches only when
      // PercentDecode undoes the record's encoding. The record's stem, without .trashinfo, is the
      // item's name under files.
      if (header && line.starts_with("Path=") && PercentDecode(line.substr(5)) == original.string())
        return entry.path().stem().string();
    }
  }
  return std::nullopt;
}

TEST(Trash, FileGoesToTrashWithItsOriginalPath) {
  TempDir dir;
  // The second name holds a space and a %, which the record must carry so that decoding it gives
  // back the original path.
  for (const char* name : {"report.txt", "annual report 100%.txt"}) {
    const fs::path file = dir / name;
    WriteFile(file, std::string("content of ") + name);
    MoveFileToTrash(file.string());
    EXPECT_FALSE(fs::exists(file));
    const auto trashed = TrashedName(file);
    ASSERT_TRUE(trashed) << "no trash record for " << file;
    EXPECT_EQ(ReadFile(TrashFolder() / "files" / *trashed), std::string("content of ") + name);
  }
}

TEST(Trash, FolderGoesToTrashWithItsContent) {
  TempDir dir;
  const fs::path folder = dir / "Project Files";
  WriteFile(folder / "a.txt", "a");
  WriteFile(folder / "sub" / "b.txt", "b");
  // The folder moves as a whole, so both the top file and the one in sub must come back from the
  // trashed copy.
  MoveFolderToTrash(folder.string());
  EXPECT_FALSE(fs::exists(folder));
  const auto trashed = TrashedName(folder);
  ASSERT_TRUE(trashed) << "no trash record for " << folder;
  EXPECT_EQ(ReadFile(TrashFolder() / "files" / *trashed / "a.txt"), "a");
  EXPECT_EQ(ReadFile(TrashFolder() / "files" / *trashed / "sub" / "b.txt"), "b");
}

TEST(Trash, MissingPathThrowsWithTheReason) {
  TempDir dir;
  // Both movers are tried. Each must throw a runtime_error with a non-empty message, and neither
  // may leave a record for the missing path.
  for (auto move : {&MoveFileToTrash, &MoveFolderToTrash}) {
    try {
      move((dir / "missing").string());
      ADD_FAILURE() << "no error for a missing path";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()), "");
    }
  }
  EXPECT_FALSE(TrashedName(dir / "missing"));
}

// An entry of a held folder goes to the trash as it was found there, under its original path: a
// folder of that path swapped for a link after the check leads nothing to what the link points to.
TEST(Trash, HeldEntryGoesToTrashNotWhatALinkPutInItsPlaceLeadsTo) {
  TempDir dir;
  WriteFile(dir / "loc/sub/x.txt", "shared file");
  WriteFile(dir / "loc/sub/d/y.txt", "shared folder");
  WriteFile(dir / "private/x.txt", "private");
  WriteFile(dir / "private/d/y.txt", "private");
  // loc/swap is a link to private. Exchanging it with loc/sub lets the test turn the held folder's
  // path into a link at will.
  fs::create_directory_symlink(dir / "private", dir / "loc/swap");
  // Holds loc/sub before any swap, so MoveToTrashAt works on the folder as it was when opened.
  const auto held = TConfinedFolder::Open(dir.str() + "loc", "sub");
  const auto swap = [&] {
    // RENAME_EXCHANGE swaps both names in one step, so the path loc/sub never stops existing. The
    // ASSERT inside the lambda leaves only the lambda on failure.
    ASSERT_EQ(::renameat2(AT_FDCWD, (dir / "loc/sub").c_str(), AT_FDCWD, (dir / "loc/swap").c_str(), RENAME_EXCHANGE),
              0)
        << std::strerror(errno);
  };
  const struct {
    const char* name;
    bool folder;
    const char* inside;  // what the trashed entry holds
  } cases[] = {{"x.txt", false, ""}, {"d", true, "y.txt"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The hook runs swap when MoveToTrashAt reaches its trash point. From then on the path loc/sub
    // leads into private.
    TRaceHook::Set([&](std::string_view point, const std::string&) {
      if (point == "trash") swap();
    });
    MoveToTrashAt(*held, c.name, c.folder);
    // Cleared before the swap back, so the last move below runs without a swap.
    TRaceHook::Clear();
    swap();  // back in place
    // private must be untouched and the trashed item must hold the shared content. This shows the
    // move followed the held folder, not the link.
    EXPECT_EQ(ReadFile(dir / "private/x.txt"), "private");
    EXPECT_EQ(ReadFile(dir / "private/d/y.txt"), "private");
    EXPECT_FALSE(fs::exists(dir / "loc/sub" / c.name));
    const auto trashed = TrashedName(dir / "loc/sub" / c.name);
    ASSERT_TRUE(trashed) << "no trash record";
    const fs::path kept = TrashFolder() / "files" / *trashed;
    EXPECT_EQ(ReadFile(c.folder ? kept / c.inside : kept), c.folder ? "shared folder" : "shared file");
  }
  // A second entry of the same name gets a name of its own in the trash.
  WriteFile(dir / "loc/sub/x.txt", "second");
  // Only the entry leaving loc/sub is checked here, not the name it got.
  MoveToTrashAt(*held, "x.txt", false);
  EXPECT_FALSE(fs::exists(dir / "loc/sub/x.txt"));
}

TEST(Trash, HeldEntryOfAnotherKindOrNoEntryIsRefused) {
  TempDir dir;
  WriteFile(dir / "loc/file.txt", "f");
  WriteFile(dir / "elsewhere/inner.txt", "e");
  fs::create_directory(dir / "loc/folder");
  fs::create_directory_symlink(dir / "elsewhere", dir / "loc/link");
  // An empty second argument holds loc itself, so the names below are entries of loc.
  const auto held = TConfinedFolder::Open(dir.str() + "loc", "");
  // Every row must be refused: a link asked for as a folder, a folder as a file, a file as a
  // folder, a missing name, and names that step through or out of the held folder.
  const struct {
    const char* name;
    bool folder;
  } cases[] = {{"link", true}, {"folder", false}, {"file.txt", true}, {"missing", false}, {"folder/..", true},
               {"../elsewhere", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(MoveToTrashAt(*held, c.name, c.folder), std::runtime_error);
  }
  // Refusal must leave everything in place, and the link must not have been followed into
  // elsewhere.
  EXPECT_TRUE(fs::is_symlink(dir / "loc/link"));
  EXPECT_TRUE(fs::is_directory(dir / "loc/folder"));
  EXPECT_EQ(ReadFile(dir / "loc/file.txt"), "f");
  EXPECT_EQ(ReadFile(dir / "elsewhere/inner.txt"), "e");
}

}  // namespace
}  // namespace orvel::platform
