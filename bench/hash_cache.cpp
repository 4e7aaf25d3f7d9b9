// The hash cache: a full hash of a tree against a pass that proves every hash from the file's
// facts (stat only), against one `find -printf '%s %T@ %p'` walk of the same tree in the same
// run; then the cache file's load time, size and the peak memory of a cache of many entries.

#include <cmath>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "engine/location/HashCache.h"
#include "engine/location/HashPool.h"
#include "platform/FileSystem.h"

using namespace orvel;
using namespace orvel::bench;

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t Seed = 20261213;
constexpr std::size_t PoolSize = 8 << 20;
constexpr double TargetCachedPerFind = 2.0;
constexpr double TargetMemoryBytes = 150e6;

void Usage() {
  std::cout << "orvel_bench_hash_cache [--files N] [--entries N] [--repeat N] [--keep]\n"
               "  --files    files in the timed tree (default 20000, sizes 0-64 KiB log-uniform)\n"
               "  --entries  entries of the memory test (default 200000)\n"
               "  --repeat   keep the fastest of N runs of every timed step (default 3)\n";
}

// Builds the tree plan with one folder per 100 files, and at least one folder. For example, 20,000
// files give 200 folders and 50 files give 1. Each file then goes into a folder drawn at random.
TTreePlan MakePlan(std::uint64_t files) {
  TRandom random(Seed);
  TTreePlan plan;
  const std::uint64_t folders = std::max<std::uint64_t>(1, files / 100);
  for (std::uint64_t k = 0; k < folders; ++k) plan.folders.push_back(std::string(Word(random)) + "-" + std::to_string(k) + "/");
  for (std::uint64_t i = 0; i < files; ++i) {
    const std::string& folder = plan.folders[random.Below(folders)];
    // The size is floor(e^(u·ln 65536)), so sizes are spread evenly on a log scale below 64 KiB.
    // For example, u = 0.5 gives e^(0.5·ln 65536) = 256 bytes, and u = 0 gives 1 byte.
    const auto size = static_cast<std::uint32_t>(std::floor(std::exp(random.Unit() * std::log(64.0 * 1024))));
    // The running index i is part of each name, so two files never collide even when the word and
    // folder repeat.
    plan.AddFile(folder + Word(random) + "-" + std::to_string(i) + Extension(random), size);
  }
  return plan;
}

// Realistic keys: full paths of 60-100 characters.
std::string EntryPath(std::uint64_t i) {
  // The key depends on i alone, so the reload child rebuilds exactly the keys the build child
  // stored. For example, i = 12345 gives customer-26 (12345 mod 97), reports/127 (12345 / 97 =
  // 127, mod 400) and quarterly-figures-12345.ods.
  return "/home/someone/Documents/projects/customer-" + std::to_string(i % 97) + "/reports/" +
         std::to_string(i / 97 % 400) + "/quarterly-figures-" + std::to_string(i) + ".ods";
}

// The facts also depend on i alone, so the reload child's Find compares against the same values
// the build child stored. The inode is unique per entry. For example, i = 12345 gives Size
// 12345·37 mod 100000 = 56765.
THashFacts EntryFacts(std::uint64_t i) {
  THashFacts facts;
  facts.Device = 0x0803;
  facts.Inode = 1'000'000 + i;
  facts.Size = static_cast<std::int64_t>(i * 37 % 100000);
  facts.ModifiedNs = 1'600'000'000'000'000'000 + static_cast<std::int64_t>(i) * 1'000'003;
  // ChangedNs is kept 5 ns after ModifiedNs, so the two differ for every entry.
  facts.ChangedNs = facts.ModifiedNs + 5;
  return facts;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const TOptions options(argc, argv, {"files", "entries", "repeat"}, {"keep", "help"});
    if (options.Flag("help")) {
      Usage();
      return 0;
    }
    const auto files = static_cast<std::uint64_t>(options.Number("files", 20000));
    const auto entries = static_cast<std::uint64_t>(options.Number("entries", 200000));
    const int repeat = static_cast<int>(options.Number("repeat", 3));
    // Counts below 1 are rejected. A repeat of 0 would leave every timed step without a
    // measurement before the ratios divide by them.
    if (files < 1 || entries < 1 || repeat < 1) throw std::invalid_argument("counts must be at least 1");

    TWorkFolder work(options.Flag("keep"));
    const std::string root = work.Path() + "/tree/";
    const std::string cacheFolder = work.Path() + "/cache";
    // The cache folder must exist before the cache file inside it is saved.
    fs::create_directories(cacheFolder);
    std::cout << "Hash cache benchmark; work folder " << work.Path() << " (" << FileSystemName(work.Path())
              << "), best of " << repeat << ", load " << LoadAverage() << "\n";

    const TTreePlan plan = MakePlan(files);
    WriteTree(plan, root, Seed, PoolSize);
    std::vector<std::string> paths;
    for (const auto& file : plan.files) paths.push_back(root + file);
    std::cout << "Tree: " << Grouped(plan.files.size()) << " files in " << Grouped(plan.folders.size())
              << " folders, " << Bytes(static_cast<double>(plan.bytes)) << "\n";
    // FlushAll runs before the pause, so the files' timestamps are settled when the one-second
    // wait starts.
    FlushAll();
    // Files written in the second a scan starts are hashed again by design; the tree is older.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    for (const auto& path : paths) platform::FileHashMD5(path);  // page cache warm for every step

    // The same cache file is reused by every repetition, and its path comes from the folder and a
    // label.
    const std::string cacheFile = THashCache::FileFor(cacheFolder, "bench rule");
    TBest fullHash, poolHash, firstPass, cachedPass, find, load;
    std::size_t hits = 0;
    // Every step is timed once per repetition. Each TBest collects the times, and the report
    // prints the fastest run.
    for (int r = 0; r < repeat; ++r) {
      auto start = Clock::now();
      // This is the single-thread baseline: every file is read and hashed in turn.
      for (const auto& path : paths) platform::FileHashMD5(path);
      fullHash.Add(SecondsSince(start));

      start = Clock::now();
      // The pool hashes the same paths concurrently. The result callback rethrows a worker's
      // error, so a failed read ends the benchmark with an error instead of being timed as
      // success.
      THashPool(THashPool::DefaultWorkers())
          .Run(
              paths.size(), [&](std::size_t i) { return platform::FileHashMD5(paths[i]); },
              [](std::size_t, THashPool::TResult& result) {
                if (result.Error) std::rethrow_exception(result.Error);
                return true;
              });
      poolHash.Add(SecondsSince(start));

      // The cache file is deleted first, so the first pass starts empty and must hash and store
      // every file. Load's result is ignored here because no file exists to load.
      fs::remove(cacheFile);
      start = Clock::now();
      {
        THashCache cache(cacheFile);
        cache.Load();
        for (const auto& path : paths) cache.HashLocal(path, platform::FileHashMD5);
        if (!cache.Save()) throw std::runtime_error("cannot save " + cacheFile);
      }
      firstPass.Add(SecondsSince(start));

      start = Clock::now();
      {
        THashCache cache(cacheFile);
        // The first pass just saved this file, so a failed load is an error here.
        if (!cache.Load()) throw std::runtime_error("cannot load " + cacheFile);
        // The load time is taken from the same start point, so it includes constructing the cache.
        load.Add(SecondsSince(start));
        int reads = 0;
        // The hasher is only called when the cache cannot vouch for a file. Counting calls
        // therefore counts misses: 20,000 paths with 0 reads means 20,000 hashes came from the
        // cache.
        for (const auto& path : paths)
          cache.HashLocal(path, [&](const std::string& p) {
            ++reads;
            return platform::FileHashMD5(p);
          });
        cache.Save();
        // The value is overwritten on every repetition, so the report shows the last repetition's
        // hit count.
        hits = paths.size() - static_cast<std::size_t>(reads);
      }
      cachedPass.Add(SecondsSince(start));

      // One find walk of the same tree serves as the reference for the cost of stat-only
      // traversal. Its time goes to a TBest like the other steps.
      find.Add(RunProgram({"find", root, "-printf", "%s %T@ %p\n"}));
    }

    std::cout << "\nTimings\n"
              << "  full hash, one thread          " << fullHash.Text() << "\n"
              << "  full hash, " << THashPool::DefaultWorkers() << " workers           " << poolHash.Text() << "\n"
              << "  first pass (hash and store)    " << firstPass.Text() << "\n"
              << "  cached pass (load, stat, save) " << cachedPass.Text() << ", " << Grouped(hits) << " of "
              << Grouped(paths.size()) << " hashes from the cache\n"
              << "  find -printf '%s %T@ %p'       " << find.Text() << "\n"
              << "  cache file: " << Bytes(static_cast<double>(fs::file_size(cacheFile))) << ", load " << load.Text()
              << "\n"
              << "Ratios\n"
              << "  full hash / cached pass        " << Fixed(fullHash.best / cachedPass.best, 1) << "\n"
              << "  cached pass / find             " << Fixed(cachedPass.best / find.best, 2) << " "
              << Target(cachedPass.best / find.best, TargetCachedPerFind) << "\n";

    // Memory: a child builds and saves a cache of `entries` entries; another loads it and looks
    // every entry up, as a no-change run does.
    const std::string bigFile = THashCache::FileFor(cacheFolder, "memory");
    // A child that does nothing gives the baseline RSS of a child process. The baseline is
    // subtracted from the peak to get the cache's share.
    const TChildResult idle = RunInChild([] { return TReport(); });
    // The builder stores every entry with the same 32-character hash string and the current time,
    // then saves. It runs in its own child, so its peak RSS is measured apart from the parent.
    const TChildResult build = RunInChild([&] {
      THashCache cache(bigFile);
      for (std::uint64_t i = 0; i < entries; ++i)
        cache.Store(THashCache::LocalKey(EntryPath(i)), EntryFacts(i), "0123456789abcdef0123456789abcdef",
                    THashCache::NowNs());
      if (!cache.Save()) throw std::runtime_error("cannot save " + bigFile);
      return TReport();
    });
    // Loading runs in a separate child, so its peak RSS covers only the load and the lookups, not
    // the building.
    const TChildResult reload = RunInChild([&] {
      TReport report;
      const auto start = Clock::now();
      THashCache cache(bigFile);
      if (!cache.Load()) throw std::runtime_error("cannot load " + bigFile);
      report.Set("load", SecondsSince(start));
      std::uint64_t found = 0;
      // Find's optional result counts as 1 when it holds a value, so found equals the number of
      // entries whose facts matched.
      for (std::uint64_t i = 0; i < entries; ++i) found += cache.Find(THashCache::LocalKey(EntryPath(i)), EntryFacts(i)).has_value();
      report.Set("found", static_cast<double>(found));
      // The lookup time is the elapsed time since start minus the load part recorded just before.
      report.Set("lookups", SecondsSince(start) - report.Number("load"));
      return report;
    });
    // The larger of the two children's peaks is compared with the target after the idle child's
    // baseline is removed.
    const double peak = static_cast<double>(std::max(build.maxRssKiB, reload.maxRssKiB)) * 1024;
    const double base = static_cast<double>(idle.maxRssKiB) * 1024;
    std::cout << "\nMemory, " << Grouped(entries) << " entries (paths of about "
              << EntryPath(entries / 2).size() << " characters)\n"
              << "  cache file " << Bytes(static_cast<double>(fs::file_size(bigFile))) << ", load "
              << Duration(reload.report.Number("load")) << ", " << Grouped(static_cast<std::uint64_t>(reload.report.Number("found")))
              << " lookups hit in " << Duration(reload.report.Number("lookups")) << "\n"
              << "  peak RSS: build " << Bytes(static_cast<double>(build.maxRssKiB) * 1024) << ", load "
              << Bytes(static_cast<double>(reload.maxRssKiB) * 1024) << ", idle child " << Bytes(base)
              << "; the cache's share " << Bytes(peak - base) << " "
              << (peak - base < TargetMemoryBytes ? "(within the 150 MB of a 200,000-file run)" : "(over 150 MB)")
              << "\n";
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "orvel_bench_hash_cache: " << error.what() << "\n";
    return 1;
  }
}
