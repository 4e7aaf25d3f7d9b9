// Runs that remember file hashes between them: what they may skip reading, and what they must
// still notice.
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "engine/location/HashCache.h"
#include "engine/tests/SyncFixture.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;

void FlipByte(const fs::path& file, std::uintmax_t at) {
  std::string bytes = testing::ReadFile(file);
  bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
  testing::WriteFile(file, bytes);
}

// Records every file (not folder) opened in the watched folders, by anyone.
class OpenWatch {
public:
  explicit OpenWatch(const std::vector<fs::path>& folders) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ < 0) throw std::runtime_error("inotify is not available");
    for (const auto& folder : folders)
      if (::inotify_add_watch(fd_, folder.c_str(), IN_OPEN) < 0) throw std::runtime_error("cannot watch " + folder.string());
  }
  ~OpenWatch() { ::close(fd_); }

  std::vector<std::string> OpenedFiles() const {
    std::vector<std::string> names;
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
      const ssize_t length = ::read(fd_, buffer, sizeof buffer);
      if (length <= 0) break;
      for (ssize_t at = 0; at < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if ((event->mask & IN_OPEN) && !(event->mask & IN_ISDIR) && event->len > 0) names.emplace_back(event->name);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return names;
  }

private:
  int fd_;
};

using TDamage = void (*)(const fs::path& cacheFile);

class RunHashCache : public testing::SyncFixture {
protected:
  // Two locations holding the same three files, each hashed once by a run that began after they
  // were written, so the next run finds every hash remembered.
  TSyncItem& SettledRule() {
    TSyncItem& rule = MakeRule({"a", "b"});
    for (const char* side : {"a/", "b/"}) {
      Put(std::string(side) + "notes.txt", "shopping list");
      Put(std::string(side) + "photo.jpg", std::string(4096, 'p'));
      Put(std::string(side) + "sub/report.txt", "quarterly report");
      SetMTime(std::string(side) + "notes.txt", 1'600'000'000);
      SetMTime(std::string(side) + "photo.jpg", 1'600'000'000);
      SetMTime(std::string(side) + "sub/report.txt", 1'600'000'000);
    }
    WaitForNextSecond();
    const auto first = Sync(rule);
    EXPECT_EQ(Count(first, "Sync Success!"), 1) << ::testing::PrintToString(Titles(first));
    EXPECT_EQ(Count(first, "File Copy"), 0) << ::testing::PrintToString(Titles(first));
    return rule;
  }

  // The same from scratch, for each case of a table.
  TSyncItem& FreshSettledRule() {
    fs::remove_all(dir / "a");
    fs::remove_all(dir / "b");
    service->SetRules({});
    return SettledRule();
  }

  std::string CacheFile(const TSyncItem& rule) const {
    return service->HashCacheFile(rule);
  }

  // Rewrites a file with bytes of the same length and gives it back its modification time to
  // the nanosecond, as a tool that restores times would: only the change time moves.
  void RewriteKeepingFacts(const std::string& path, const std::string& content) {
    struct stat before {};
    ASSERT_EQ(::stat((dir / path).c_str(), &before), 0);
    ASSERT_EQ(static_cast<std::size_t>(before.st_size), content.size());
    Put(path, content);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / path).c_str(), times, 0), 0);
  }

  static std::vector<std::pair<std::string, std::string>> Entries(const std::vector<TLog>& log) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& entry : log) entries.emplace_back(entry.Title, entry.Text);
    return entries;
  }
};

// A run over files that did not change since the last one opens none of them and logs exactly
// what a run that read them all logs.
TEST_F(RunHashCache, RunWithoutChangesReadsNoFile) {
  service->SetLogsHash(true);
  TSyncItem& rule = SettledRule();
  const fs::path cacheFile = CacheFile(rule);
  ASSERT_TRUE(fs::exists(cacheFile));
  // Beside the download cache, which the user may clear without losing it.
  EXPECT_NE(cacheFile.parent_path(), fs::path(service->LocalCache()));
  service->ClearCache();
  EXPECT_TRUE(fs::exists(cacheFile));

  // The reference: a run that has to read every file, because nothing is remembered.
  fs::remove(cacheFile);
  const auto reading = Sync(rule);
  ASSERT_EQ(Count(reading, "File hash calculation"), 6) << ::testing::PrintToString(Titles(reading));

  WaitForNextSecond();
  OpenWatch watch({dir / "a", dir / "a/sub", dir / "b", dir / "b/sub"});
  const auto cached = Sync(rule);
  EXPECT_EQ(watch.OpenedFiles(), std::vector<std::string>{});
  EXPECT_EQ(Entries(cached), Entries(reading));
}

// A file copied for the first time is hashed from the bytes being copied: the next run reads
// neither the source nor the copy. The copy's remembered hash still gives way to a later change.
TEST_F(RunHashCache, CopiedPairIsNotReadAgain) {
  TSyncItem& rule = MakeRule({"a", "b"});
  Put("a/notes.txt", "shopping list");
  Put("a/sub/report.txt", "quarterly report");
  SetMTime("a/notes.txt", 1'600'000'000);
  SetMTime("a/sub/report.txt", 1'600'000'000);
  WaitForNextSecond();
  {
    OpenWatch watch({dir / "a", dir / "a/sub"});
    const auto first = Sync(rule);
    ASSERT_EQ(Count(first, "File Copy"), 2) << ::testing::PrintToString(Titles(first));
    // Read once each, by the copy.
    std::vector<std::string> opened = watch.OpenedFiles();
    std::sort(opened.begin(), opened.end());
    EXPECT_EQ(opened, (std::vector<std::string>{"notes.txt", "report.txt"}));
  }
  {
    OpenWatch watch({dir / "a", dir / "a/sub", dir / "b", dir / "b/sub"});
    const auto second = Sync(rule);
    EXPECT_EQ(watch.OpenedFiles(), std::vector<std::string>{});
    EXPECT_EQ(Count(second, "File Copy"), 0);
    EXPECT_EQ(Count(second, "Sync Success!"), 1);
  }
  // The copy rewritten with its size and modification time kept, in a later second: read again,
  // found different, and given back the source's bytes.
  WaitForNextSecond();
  RewriteKeepingFacts("b/sub/report.txt", "quarterly rep0rt");
  const auto third = Sync(rule);
  EXPECT_EQ(Count(third, "File Copy"), 1) << ::testing::PrintToString(Entries(third));
  EXPECT_EQ(Get("b/sub/report.txt"), Get("a/sub/report.txt"));
}

// Facts that match but a change time that moved: the file is read again and its new content
// travels. So does a file changed while the cache cannot be trusted.
TEST_F(RunHashCache, ChangeWithRestoredTimesIsNoticed) {
  struct Case {
    const char* name;
    TDamage damage;
  };
  const Case cases[] = {
      {"cache intact", [](const fs::path&) {}},
      {"cache missing", [](const fs::path& file) { fs::remove(file); }},
      {"cache truncated", [](const fs::path& file) { fs::resize_file(file, fs::file_size(file) - 7); }},
      {"cache of other bytes", [](const fs::path& file) { testing::WriteFile(file, std::string(300, 'x')); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TSyncItem& rule = FreshSettledRule();
    WaitForNextSecond();
    RewriteKeepingFacts("a/photo.jpg", std::string(4096, 'q'));
    RewriteKeepingFacts("b/sub/report.txt", "quarterly rep0rt");
    c.damage(CacheFile(rule));
    const auto log = Sync(rule);
    EXPECT_EQ(Count(log, "File Copy"), 2) << ::testing::PrintToString(Entries(log));
    // Equal modification times: the creation times pick the winner, as without a cache; what
    // matters is that both sides hold the same bytes again.
    EXPECT_TRUE(Get("a/photo.jpg") == Get("b/photo.jpg"));
    EXPECT_EQ(Get("a/sub/report.txt"), Get("b/sub/report.txt"));
    // Rebuilt by the run.
    THashCache reloaded(CacheFile(rule));
    EXPECT_TRUE(reloaded.Load());
  }
}

// A damaged cache is never believed: a run over unchanged files copies nothing, whichever part
// of the file was hit.
TEST_F(RunHashCache, DamagedCacheChangesNoResult) {
  struct Case {
    const char* name;
    TDamage damage;
  };
  const Case cases[] = {
      {"a hash byte flipped", [](const fs::path& file) { FlipByte(file, fs::file_size(file) - 1); }},
      {"the entry count changed", [](const fs::path& file) { FlipByte(file, 16); }},
      {"cut short", [](const fs::path& file) { fs::resize_file(file, fs::file_size(file) / 2); }},
      {"empty", [](const fs::path& file) { testing::WriteFile(file, ""); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TSyncItem& rule = FreshSettledRule();
    WaitForNextSecond();
    const auto reference = Sync(rule);
    c.damage(CacheFile(rule));
    const auto log = Sync(rule);
    EXPECT_EQ(Titles(log), Titles(reference));
    EXPECT_EQ(Count(log, "File Copy"), 0);
    EXPECT_TRUE(Get("a/photo.jpg") == std::string(4096, 'p'));
    EXPECT_EQ(Get("b/notes.txt"), "shopping list");
  }
}

// The cache holds the files a completed run met, and nothing of deleted ones; a run that did not
// finish keeps what it had.
TEST_F(RunHashCache, DeletedFilesLeaveTheCacheOfACompletedRun) {
  struct Case {
    const char* name;
    std::vector<std::string> deleted;
    bool completes;
    std::size_t entries;
  };
  const Case cases[] = {
      {"one of three deleted", {"a/notes.txt"}, true, 4},
      {"a sub-folder deleted", {"b/sub"}, true, 4},
      // An emptied location counts as not connected, so the run fails.
      {"everything deleted, run fails", {"a/notes.txt", "a/photo.jpg", "a/sub"}, false, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TSyncItem& rule = FreshSettledRule();
    {
      THashCache cache(CacheFile(rule));
      ASSERT_TRUE(cache.Load());
      EXPECT_EQ(cache.Size(), 6u);
    }
    for (const auto& path : c.deleted) fs::remove_all(dir / path);
    const auto log = Sync(rule);
    EXPECT_EQ(Count(log, "Sync Success!"), c.completes ? 1 : 0) << ::testing::PrintToString(Titles(log));
    THashCache cache(CacheFile(rule));
    ASSERT_TRUE(cache.Load());
    EXPECT_EQ(cache.Size(), c.entries);
  }
}

// The cache belongs to the rule, not to its name: a rename keeps it, deleting the rule removes it.
TEST_F(RunHashCache, CacheStaysWithARenamedRuleAndGoesWithADeletedOne) {
  TSyncItem& rule = MakeRule({"a", "b"}, "Photos");
  const std::string identifier = rule.Identifier;
  Put("a/notes.txt", "shopping list");
  Sync(rule);
  const std::string file = service->HashCacheFile(rule);
  ASSERT_TRUE(fs::exists(file));

  TSyncItem renamed = *service->RuleCopy(identifier);
  renamed.Name = "Holiday photos";
  ASSERT_TRUE(service->ReplaceRule(renamed, false));
  EXPECT_EQ(service->HashCacheFile(*service->RuleCopy(identifier)), file);

  ASSERT_TRUE(service->DeleteRuleChecked(identifier));
  EXPECT_FALSE(fs::exists(file));
}

}  // namespace
}  // namespace orvel
