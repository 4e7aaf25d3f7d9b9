// Random edits, deletions, moves and conflicts at every location of a rule, synced round after
// round: no edit is ever lost (each survives at a location or in the trash), and the locations
// end up alike.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <set>

#include "engine/tests/SyncFixture.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;

class RandomEdits : public testing::SyncFixture {
protected:
  // Every content has the same length, so an edit never shows in the size.
  static std::string Content(int seed, int round, int op) {
    char text[32];
    std::snprintf(text, sizeof text, "s%03d-r%03d-op%05d-edit", seed, round, op);
    return text;
  }

  std::map<std::string, std::string> Tree(const std::string& location) const {
    std::map<std::string, std::string> tree;
    const fs::path root = dir / location;
    for (const auto& entry : fs::recursive_directory_iterator(root))
      if (entry.is_regular_file()) tree[fs::relative(entry.path(), root).string()] = testing::ReadFile(entry.path());
    return tree;
  }

  static std::set<std::string> TrashContents() {
    std::set<std::string> contents;
    const fs::path trash = fs::path(getenv("XDG_DATA_HOME")) / "Trash/files";
    if (!fs::exists(trash)) return contents;
    for (const auto& entry : fs::recursive_directory_iterator(trash))
      if (entry.is_regular_file()) contents.insert(testing::ReadFile(entry.path()));
    return contents;
  }

  // Writes `content` at `path`; with `keepDate` the file's old times are put back to the
  // nanosecond, as tools that preserve timestamps do.
  void Write(const fs::path& path, const std::string& content, bool keepDate) {
    struct stat before {};
    const bool existed = ::stat(path.c_str(), &before) == 0;
    fs::create_directories(path.parent_path());
    testing::WriteFile(path, content);
    if (keepDate && existed) {
      const timespec times[2] = {before.st_atim, before.st_mtim};
      ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
  }

  void RunSeed(int seed, int locationCount) {
    SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(locationCount) + " locations");
    service->SetRules({});
    std::vector<std::string> names;
    for (int l = 0; l < locationCount; ++l) names.push_back("s" + std::to_string(seed) + "l" + std::to_string(l));
    TSyncItem& rule = MakeRule(names, "random " + std::to_string(seed));
    std::mt19937 random(static_cast<unsigned>(seed));
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const std::vector<std::string> paths = {"a.txt", "b.txt", "c.txt", "d.txt", "docs/e.txt",
                                            "docs/f.txt", "docs/deep/g.txt", "pics/h.txt"};
    int op = 0;
    for (const auto& path : paths) Write(dir / names[0] / path, Content(seed, 0, op++), false);
    Sync(rule);

    for (int round = 1; round <= 12; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      std::set<std::string> edits;  // contents written this round: each must survive
      const int changes = 1 + pick(4);
      for (int c = 0; c < changes; ++c) {
        const std::string& location = names[static_cast<std::size_t>(pick(locationCount))];
        const fs::path root = dir / location;
        const std::string& path = paths[static_cast<std::size_t>(pick(static_cast<int>(paths.size())))];
        switch (pick(5)) {
          case 0:
          case 1: {  // an edit, half of them keeping the old date
            const std::string content = Content(seed, round, op++);
            Write(root / path, content, pick(2) == 0);
            edits.insert(content);
            break;
          }
          case 2:  // a deletion
            fs::remove(root / path);
            break;
          case 3: {  // a move to another name
            const std::string& to = paths[static_cast<std::size_t>(pick(static_cast<int>(paths.size())))];
            if (to == path || !fs::exists(root / path) || fs::exists(root / to)) break;
            fs::create_directories((root / to).parent_path());
            fs::rename(root / path, root / to);
            break;
          }
          case 4: {  // the same file edited at two locations
            for (const std::string& at : {names[0], names[static_cast<std::size_t>(locationCount - 1)]}) {
              const std::string content = Content(seed, round, op++);
              Write(dir / at / path, content, pick(2) == 0);
              edits.insert(content);
            }
            break;
          }
        }
      }
      // Content of a file edited twice in a round by the same location is overwritten by the
      // user, not lost by the sync: only what stands when the sync begins must survive.
      std::set<std::string> standing;
      std::string before;
      for (const auto& location : names)
        for (const auto& [path, content] : Tree(location)) {
          standing.insert(content);
          before += "\n  " + location + "/" + path + " = " + content;
        }
      std::erase_if(edits, [&](const std::string& content) { return !standing.contains(content); });

      const auto log = Sync(rule);
      std::set<std::string> found = TrashContents();
      for (const auto& location : names)
        for (const auto& [path, content] : Tree(location)) found.insert(content);
      std::string said;
      for (const auto& entry : log) said += "\n  " + entry.Title + ": " + entry.Text;
      for (const auto& content : edits) EXPECT_TRUE(found.contains(content)) << "lost edit " << content << "\nbefore the sync:" << before << "\nthe sync said:" << said;
      for (std::size_t l = 1; l < names.size(); ++l) EXPECT_EQ(Tree(names[l]), Tree(names[0])) << names[l];
      EXPECT_EQ(Count(log, "Sync Success!"), 1);
      if (::testing::Test::HasFailure()) return;
    }
  }
};

TEST_F(RandomEdits, NoEditIsLost) {
  service->SetMassDeleteShare(0);  // a tree this small crosses any share with two deletions
  for (int seed = 1; seed <= 4; ++seed)
    for (int locations : {2, 3}) RunSeed(seed, locations);
}

}  // namespace
}  // namespace orvel
