#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "engine/location/HashCache.h"
#include "platform/FileSystem.h"
#include "testsupport/TempDir.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

constexpr std::int64_t Second = 1'000'000'000;
// An afternoon in 2023: files last changed then, scanned ten seconds later.
constexpr std::int64_t Changed = 1'700'000'000 * Second + 123'456'789;
constexpr std::int64_t ReadLater = Changed + 10 * Second;

const std::string HashA = "0cc175b9c0f1b6a831c399e269772661";
const std::string HashB = "92eb5ffee6ae2fec3ad71c777531578f";

THashFacts Facts() {
  THashFacts facts;
  facts.Device = 0x0803;
  facts.Inode = 4242;
  facts.Size = 1234;
  facts.ModifiedNs = Changed - 5 * Second;
  facts.ChangedNs = Changed;
  return facts;
}

// Blocks until the realtime clock has entered a later second, so files written before count as
// settled for a scan that starts after.
void WaitForNextSecond() {
  const std::int64_t now = THashCache::NowNs() / Second;
  while (THashCache::NowNs() / Second == now) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void SetModified(const fs::path& file, std::int64_t ns) {
  const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(ns / Second), static_cast<long>(ns % Second)}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

class HashCache : public ::testing::Test {
protected:
  TempDir dir;
  std::string file = THashCache::FileFor(dir.str(), "rule");
};

TEST_F(HashCache, EveryFactMustMatch) {
  struct Case {
    const char* name;
    void (*change)(THashFacts&);
    bool hit;
  };
  const Case cases[] = {
      {"unchanged", [](THashFacts&) {}, true},
      // Same inode, size and times on another drive: another file.
      {"other device", [](THashFacts& f) { f.Device = 0x0811; }, false},
      {"other inode", [](THashFacts& f) { f.Inode += 1; }, false},
      {"other size", [](THashFacts& f) { f.Size += 1; }, false},
      {"modified a nanosecond later", [](THashFacts& f) { f.ModifiedNs += 1; }, false},
      {"changed a nanosecond later", [](THashFacts& f) { f.ChangedNs += 1; }, false},
  };
  THashCache cache(file);
  cache.Store(THashCache::LocalKey("/data/a"), Facts(), HashA, ReadLater);
  for (const Case& c : cases) {
    THashFacts facts = Facts();
    c.change(facts);
    EXPECT_EQ(cache.Find(THashCache::LocalKey("/data/a"), facts), c.hit ? std::optional(HashA) : std::nullopt)
        << c.name;
  }
  EXPECT_EQ(cache.Find(THashCache::LocalKey("/data/b"), Facts()), std::nullopt);
}

// Within the second of the scan a file can change again without any fact changing.
TEST_F(HashCache, FilesChangedInTheSecondOfTheirScanAreHashedAgain) {
  struct Case {
    const char* name;
    std::int64_t modified, changed, readAt;
    bool hit;
  };
  const std::int64_t start = Changed - Changed % Second;  // a whole second
  const Case cases[] = {
      {"settled a second before", start - Second, start - 1, start, true},
      {"modified in the same second", start + 10, start - Second, start + 900'000'000, false},
      {"changed in the same second", start - Second, start + 10, start + 900'000'000, false},
      {"changed in the same nanosecond", start - Second, start, start, false},
      {"changed after the scan", start - Second, start + 3 * Second, start, false},
      {"before 1970, settled", -3 * Second - 5, -2 * Second - 5, -Second, true},
      {"before 1970, same second", -3 * Second - 5, -Second - 5, -Second - 1, false},
  };
  THashCache cache(file);
  for (const Case& c : cases) {
    THashFacts facts = Facts();
    facts.ModifiedNs = c.modified;
    facts.ChangedNs = c.changed;
    cache.Store(THashCache::LocalKey(c.name), facts, HashA, c.readAt);
    EXPECT_EQ(cache.Find(THashCache::LocalKey(c.name), facts).has_value(), c.hit) << c.name;
  }
}

TEST_F(HashCache, FtpFilesAreKnownByServerAccountPathSizeAndTime) {
  struct Case {
    const char* name;
    std::string server, account, path;
    std::int64_t size, time;
    bool hit;
  };
  const Case cases[] = {
      {"unchanged", "127.0.0.1:2121", "anna", "/data/a.txt", 10, Changed, true},
      // Uploaded again with the same size: only the server's time tells.
      {"server time moved", "127.0.0.1:2121", "anna", "/data/a.txt", 10, Changed + Second, false},
      {"other size", "127.0.0.1:2121", "anna", "/data/a.txt", 11, Changed, false},
      {"other account", "127.0.0.1:2121", "bert", "/data/a.txt", 10, Changed, false},
      {"other port", "127.0.0.1:2122", "anna", "/data/a.txt", 10, Changed, false},
      {"other path", "127.0.0.1:2121", "anna", "/data/b.txt", 10, Changed, false},
  };
  THashCache cache(file);
  cache.Store(THashCache::FtpKey("127.0.0.1:2121", "anna", "/data/a.txt"), THashCache::FtpFacts(10, Changed), HashA,
              ReadLater);
  ASSERT_TRUE(cache.Save());
  THashCache next(file);
  ASSERT_TRUE(next.Load());
  for (const Case& c : cases)
    EXPECT_EQ(next.Find(THashCache::FtpKey(c.server, c.account, c.path), THashCache::FtpFacts(c.size, c.time))
                  .has_value(),
              c.hit)
        << c.name;
  // A local file whose path reads like the FTP key is another file.
  EXPECT_FALSE(next.Find(THashCache::LocalKey("127.0.0.1:2121"), THashCache::FtpFacts(10, Changed)).has_value());
}

// A file rewritten with the same size and its modification time set back: only its change time
// shows it, and the next run reads it again.
TEST_F(HashCache, RewrittenFileWithTimeSetBackIsHashedAgain) {
  const std::string HashOfA = "74b87337454200d4d33f80c4663dc5e5", HashOfB = "65ba841e01d6db7733e90a5b7f9e6f80";
  const fs::path path = dir / "report.txt";
  WriteFile(path, "aaaa");
  SetModified(path, Changed);
  WaitForNextSecond();

  int reads = 0;
  const auto hash = [&](const std::string& p) {
    ++reads;
    return platform::FileHashMD5(p);
  };
  {
    THashCache first(file);
    EXPECT_FALSE(first.Load());
    EXPECT_EQ(first.HashLocal(path, hash), HashOfA);
    ASSERT_TRUE(first.Save());
  }
  {
    THashCache second(file);
    ASSERT_TRUE(second.Load());
    EXPECT_EQ(second.HashLocal(path, hash), platform::FileHashMD5(path));
    EXPECT_EQ(reads, 1) << "an unchanged file was read again";
    ASSERT_TRUE(second.Save());
  }
  WriteFile(path, "bbbb");
  SetModified(path, Changed);
  THashCache third(file);
  ASSERT_TRUE(third.Load());
  EXPECT_EQ(third.HashLocal(path, hash), HashOfB);
  EXPECT_EQ(reads, 2);
}

// A file that changes while it is read gives a hash of neither version: it is not remembered.
TEST_F(HashCache, FileWrittenWhileHashedIsNotRemembered) {
  const fs::path path = dir / "growing.log";
  WriteFile(path, "line 1\n");
  WaitForNextSecond();
  int reads = 0;
  THashCache cache(file);
  cache.HashLocal(path, [&](const std::string& p) {
    ++reads;
    std::ofstream(p, std::ios::app) << "line 2\n";
    return std::string(32, '0');
  });
  cache.HashLocal(path, [&](const std::string& p) {
    ++reads;
    return platform::FileHashMD5(p);
  });
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(cache.Size(), 1u);  // the second, quiet read was remembered
}

TEST_F(HashCache, MissingFileFailsAsTheHashWould) {
  THashCache cache(file);
  EXPECT_THROW(cache.HashLocal((dir / "gone").string(), platform::FileHashMD5), std::system_error);
  EXPECT_EQ(cache.Size(), 0u);
}

TEST_F(HashCache, DamagedCacheFileStartsEmptyAndIsRebuilt) {
  struct Case {
    const char* name;
    void (*damage)(std::string&);
  };
  const Case cases[] = {
      {"missing", nullptr},
      {"empty", [](std::string& b) { b.clear(); }},
      {"header only", [](std::string& b) { b.resize(56); }},
      {"cut by one byte", [](std::string& b) { b.pop_back(); }},
      {"cut in the middle", [](std::string& b) { b.resize(b.size() / 2); }},
      {"one byte more", [](std::string& b) { b += 'x'; }},
      {"flipped bit in an entry", [](std::string& b) { b[b.size() - 20] ^= 0x10; }},
      {"flipped bit in the magic", [](std::string& b) { b[0] ^= 0x01; }},
      {"other version", [](std::string& b) { b[8] = 9; }},
      {"folder count too high", [](std::string& b) { b[16] += 1; }},
      {"entry count too high", [](std::string& b) { b[24] += 1; }},
      {"flipped bit in a folder", [](std::string& b) { b[56 + 4] ^= 0x10; }},
      {"text", [](std::string& b) { b = std::string(b.size(), 'a'); }},
  };
  THashCache made(file);
  for (int i = 0; i < 3; ++i) made.Store(THashCache::LocalKey("/data/" + std::to_string(i)), Facts(), HashA, ReadLater);
  ASSERT_TRUE(made.Save());
  const std::string pristine = ReadFile(file);
  {
    THashCache sound(file);
    ASSERT_TRUE(sound.Load());
    EXPECT_EQ(sound.Size(), 3u);
  }

  for (const Case& c : cases) {
    fs::remove(file);
    if (c.damage) {
      std::string bytes = pristine;
      c.damage(bytes);
      WriteFile(file, bytes);
    }
    THashCache cache(file);
    EXPECT_FALSE(cache.Load()) << c.name;
    EXPECT_EQ(cache.Size(), 0u) << c.name;
    EXPECT_FALSE(cache.Find(THashCache::LocalKey("/data/0"), Facts()).has_value()) << c.name;
    // A run that finds nothing to store still replaces what it could not trust.
    ASSERT_TRUE(cache.Save()) << c.name;
    THashCache empty(file);
    EXPECT_TRUE(empty.Load()) << c.name;
    EXPECT_EQ(empty.Size(), 0u) << c.name;
    empty.Store(THashCache::LocalKey("/data/new"), Facts(), HashB, ReadLater);
    ASSERT_TRUE(empty.Save()) << c.name;
    THashCache rebuilt(file);
    EXPECT_TRUE(rebuilt.Load()) << c.name;
    EXPECT_EQ(rebuilt.Find(THashCache::LocalKey("/data/new"), Facts()), HashB) << c.name;
  }
}

TEST_F(HashCache, EntriesOfFilesTheRunDidNotSeeAreDropped) {
  const auto key = [](int i) { return THashCache::LocalKey("/data/file" + std::to_string(i)); };
  {
    THashCache first(file);
    for (int i = 0; i < 100; ++i) first.Store(key(i), Facts(), HashA, ReadLater);
    ASSERT_TRUE(first.Save());
  }
  const auto fullSize = fs::file_size(file);
  {
    // Files 50 and up were deleted; file 0 changed and could not be hashed this time.
    THashCache second(file);
    ASSERT_TRUE(second.Load());
    THashFacts changed = Facts();
    changed.Size = 1;
    EXPECT_FALSE(second.Find(key(0), changed).has_value());
    for (int i = 1; i < 50; ++i) EXPECT_TRUE(second.Find(key(i), Facts()).has_value());
    ASSERT_TRUE(second.Save());
  }
  THashCache third(file);
  ASSERT_TRUE(third.Load());
  EXPECT_EQ(third.Size(), 49u);
  EXPECT_LT(fs::file_size(file), fullSize / 2);
  EXPECT_FALSE(third.Find(key(0), Facts()).has_value());
  EXPECT_FALSE(third.Find(key(70), Facts()).has_value());

  // A run that stopped early saw only a part: it keeps what it did not see.
  for (int i = 1; i < 10; ++i) third.Find(key(i), Facts());
  ASSERT_TRUE(third.Save(true));
  THashCache fourth(file);
  ASSERT_TRUE(fourth.Load());
  EXPECT_EQ(fourth.Size(), 49u);
}

TEST_F(HashCache, UnchangedRunLeavesTheFileAlone) {
  {
    THashCache first(file);
    first.Store(THashCache::LocalKey("/data/a"), Facts(), HashA, ReadLater);
    ASSERT_TRUE(first.Save());
  }
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  THashCache second(file);
  ASSERT_TRUE(second.Load());
  ASSERT_TRUE(second.Find(THashCache::LocalKey("/data/a"), Facts()).has_value());
  ASSERT_TRUE(second.Save());
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);  // an atomic rewrite would give a new inode
}

TEST_F(HashCache, FileNamesAreShortAndDistinct) {
  const std::string owners[] = {"rule", "Rule", std::string(10000, 'x'), "../../etc/passwd\n\0x", ""};
  std::vector<std::string> names;
  for (const std::string& owner : owners) {
    const std::string path = THashCache::FileFor(dir.str(), owner);
    ASSERT_EQ(path.rfind(dir.str(), 0), 0u) << owner;
    const std::string name = path.substr(dir.str().size());
    EXPECT_EQ(name.find('/'), std::string::npos);
    EXPECT_LE(name.size(), 48u);
    EXPECT_EQ(path, THashCache::FileFor(dir.path().string(), owner));  // with or without the final "/"
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
}

TEST_F(HashCache, ParallelLookupsAndStores) {
  THashCache cache(file);
  constexpr int Threads = 8, PerThread = 500;
  std::vector<std::jthread> workers;
  for (int t = 0; t < Threads; ++t)
    workers.emplace_back([&cache, t] {
      for (int i = 0; i < PerThread; ++i) {
        const std::string key = THashCache::LocalKey("/t" + std::to_string(t) + "/" + std::to_string(i));
        cache.Store(key, Facts(), HashA, ReadLater);
        cache.Find(THashCache::LocalKey("/t" + std::to_string((t + 1) % Threads) + "/" + std::to_string(i)), Facts());
      }
    });
  workers.clear();
  EXPECT_EQ(cache.Size(), static_cast<std::size_t>(Threads * PerThread));
  ASSERT_TRUE(cache.Save());
  THashCache loaded(file);
  ASSERT_TRUE(loaded.Load());
  EXPECT_EQ(loaded.Size(), static_cast<std::size_t>(Threads * PerThread));
}

// Keys are kept as folder and name: the same name in other folders, a key without any "/" and
// keys that are folders of each other must stay apart, before and after a save.
TEST_F(HashCache, KeysSharingFoldersOrNamesStayApart) {
  const std::string keys[] = {
      THashCache::LocalKey("/data/a.txt"),   THashCache::LocalKey("/data/sub/a.txt"),
      THashCache::LocalKey("/data/sub/"),    THashCache::LocalKey("/data/sub"),
      THashCache::LocalKey("noslash"),       THashCache::FtpKey("127.0.0.1:21", "anna", "/data/a.txt"),
  };
  THashCache cache(file);
  for (std::size_t i = 0; i < std::size(keys); ++i) {
    THashFacts facts = Facts();
    facts.Inode = 100 + i;
    cache.Store(keys[i], facts, i % 2 ? HashA : HashB, ReadLater);
  }
  ASSERT_TRUE(cache.Save());
  THashCache loaded(file);
  ASSERT_TRUE(loaded.Load());
  for (THashCache* c : {&cache, &loaded}) {
    EXPECT_EQ(c->Size(), std::size(keys));
    for (std::size_t i = 0; i < std::size(keys); ++i) {
      THashFacts facts = Facts();
      facts.Inode = 100 + i;
      EXPECT_EQ(c->Find(keys[i], facts), i % 2 ? HashA : HashB) << i;
      facts.Inode = 100 + (i + 1) % std::size(keys);
      EXPECT_FALSE(c->Find(keys[i], facts)) << i;
    }
  }
  EXPECT_FALSE(loaded.Find(THashCache::LocalKey("/data/b.txt"), Facts()));
  EXPECT_FALSE(loaded.Find(THashCache::LocalKey("/other/a.txt"), Facts()));
}

// Saved early to give the memory back: what the run does afterwards must not replace the file
// with a cache that lost the rest.
TEST_F(HashCache, AfterSaveAndReleaseNothingIsKeptOrWritten) {
  THashCache cache(file);
  cache.Store(THashCache::LocalKey("/data/a.txt"), Facts(), HashA, ReadLater);
  ASSERT_TRUE(cache.SaveAndRelease());
  EXPECT_EQ(cache.Size(), 0u);
  EXPECT_FALSE(cache.Find(THashCache::LocalKey("/data/a.txt"), Facts()));
  cache.Store(THashCache::LocalKey("/data/b.txt"), Facts(), HashB, ReadLater);
  EXPECT_EQ(cache.Size(), 0u);
  EXPECT_TRUE(cache.Save());
  THashCache loaded(file);
  ASSERT_TRUE(loaded.Load());
  EXPECT_EQ(loaded.Size(), 1u);
  EXPECT_EQ(loaded.Find(THashCache::LocalKey("/data/a.txt"), Facts()), HashA);
}

}  // namespace
}  // namespace orvel
