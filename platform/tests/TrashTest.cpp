#include "platform/Trash.h"

#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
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
  if (!fs::is_directory(info)) return std::nullopt;
  for (const auto& entry : fs::directory_iterator(info)) {
    if (entry.path().extension() != ".trashinfo") continue;
    std::istringstream record(ReadFile(entry.path()));
    std::string line;
    bool header = false;
    while (std::getline(record, line)) {
      if (line == "[Trash Info]") header = true;
      if (header && line.starts_with("Path=") && PercentDecode(line.substr(5)) == original.string())
        return entry.path().stem().string();
    }
  }
  return std::nullopt;
}

TEST(Trash, FileGoesToTrashWithItsOriginalPath) {
  TempDir dir;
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
  MoveFolderToTrash(folder.string());
  EXPECT_FALSE(fs::exists(folder));
  const auto trashed = TrashedName(folder);
  ASSERT_TRUE(trashed) << "no trash record for " << folder;
  EXPECT_EQ(ReadFile(TrashFolder() / "files" / *trashed / "a.txt"), "a");
  EXPECT_EQ(ReadFile(TrashFolder() / "files" / *trashed / "sub" / "b.txt"), "b");
}

TEST(Trash, MissingPathThrowsWithTheReason) {
  TempDir dir;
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

}  // namespace
}  // namespace orvel::platform
