// Local-to-local synchronisation: generated trees synced by the engine, against cp -a and
// md5sum over the same trees in the same run.

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "bench/BenchSupport.h"
#include "engine/run/RuleRun.h"
#include "engine/service/SyncService.h"
#include "engine/store/RuleStore.h"

using namespace orvel;
using namespace orvel::bench;

namespace fs = std::filesystem;

namespace {

// Fixed seed for MakePlan and WriteTree, so every scenario and every repeat builds the same names
// and sizes, and figures from separate runs of the benchmark compare.
constexpr std::uint64_t Seed = 20240611;
// Upper bounds for the ratios printed with Target. They cover the initial sync against cp -a +
// sync -f + md5sum, the first re-sync against md5sum over both trees, the settled re-sync against
// the find walk, and the run after one edit against the settled run. TargetDoubling bounds the
// 200k/100k one-folder time ratio.
constexpr double TargetInitial = 1.5, TargetNoChange = 1.3, TargetDoubling = 2.2, TargetSettled = 2.0,
                 TargetOneChanged = 2.0;
// Peak RSS bound in bytes, checked only for scenario b, against the larger of its initial and
// re-sync peaks.
constexpr double TargetMemoryBytes = 150e6;
// 8 MiB (8 << 20 bytes), passed to WriteTree together with the plan and the seed.
constexpr std::size_t PoolSize = 8 << 20;

// Skewed draws each file size from SkewedSize; Tiny draws 0 to 2048 bytes in MakePlan.
enum class TSizes { Skewed, Tiny };

// One tree to generate. RunScenario may shrink files and folders to fit the free disk space, and
// main has already shrunk them by --scale.
struct TScenario {
  std::string id, title;
  std::uint64_t files = 0, folders = 0;  // folders 0: all files in one folder
  TSizes sizes = TSizes::Tiny;
};

// Half small files (up to 64 KiB), half up to 4 MiB, both log-uniform, a few empty: many small
// files and a long tail, about 140 KiB a file on average.
std::uint32_t SkewedSize(TRandom& random) {
  // About 2 in 100 files come out empty.
  if (random.Below(100) < 2) return 0;
  const double top = random.Below(2) == 0 ? 64.0 * 1024 : 4.0 * 1024 * 1024;
  // exp(u·ln top) for u in [0,1) spreads sizes log-uniformly from 1 byte up to top. With top =
  // 65536, u = 0.5 gives exp(0.5·ln 65536) = 256 bytes. The min keeps rounding at u near 1 from
  // passing top.
  return static_cast<std::uint32_t>(std::min(top, std::floor(std::exp(random.Unit() * std::log(top)))));
}

// Builds the folder list and the file list of a tree from the seed alone, so equal scenarios and
// seeds give equal plans. Folders are at most three levels deep, and files are spread over the
// folders with a few in the root.
TTreePlan MakePlan(const TScenario& scenario, std::uint64_t seed) {
  TRandom random(seed);
  TTreePlan plan;
  // The first floor(sqrt(folders)) folders are top-level, at least 1. For 1,000 folders that is
  // 31; for 5,000 it is 70.
  const std::uint64_t top = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::sqrt(scenario.folders)));
  std::vector<int> depth;
  for (std::uint64_t k = 0; k < scenario.folders; ++k) {
    std::string parent;
    int level = 1;
    // Each later folder goes under a random earlier one. A parent already at level 3 is swapped
    // for the top-level folder at p % top, so the child lands at level 2 and no folder passes
    // level 3.
    if (k >= top) {
      auto p = random.Below(k);
      if (depth[p] >= 3) p %= top;
      parent = plan.folders[p];
      level = depth[p] + 1;
    }
    // The index k keeps every folder path unique even when Word repeats itself. The trailing slash
    // lets file names be appended directly.
    plan.folders.push_back(parent + Word(random) + " " + std::to_string(k) + "/");
    depth.push_back(level);
  }
  plan.files.reserve(scenario.files);
  plan.sizes.reserve(scenario.files);
  for (std::uint64_t i = 0; i < scenario.files; ++i) {
    // A few files sit in the root next to the folders.
    const auto in = random.Below(scenario.folders + scenario.folders / 50 + 1);
    std::string name = in < scenario.folders ? plan.folders[in] : std::string();
    name += Word(random);
    name += '_';
    // The index i keeps file names unique within a folder.
    name += std::to_string(i);
    name += Extension(random);
    const std::uint32_t size =
        scenario.sizes == TSizes::Skewed ? SkewedSize(random) : static_cast<std::uint32_t>(random.Below(2049));
    plan.AddFile(std::move(name), size);
  }
  return plan;
}

// The scenario's folders. src, dst and data end in a slash and ref and cache do not; NoSlash
// strips the slash where external tools get the path.
struct TPaths {
  std::string dir, src, dst, ref, data, cache;
};

// One engine run in a child: the initial run creates and saves the rule, the later one loads it
// from the data folder as a started engine would.
TReport EngineRun(const TPaths& paths, bool initial) {
  // Each call builds a new service over the scenario's data and cache folders. Since every call
  // runs in its own child, only what is on disk links one run to the next.
  TSyncService service(TSyncService::Folders{paths.data, paths.cache});
  service.SetMaxLogSize(512);
  std::uint64_t copies = 0, errors = 0, warnings = 0, entries = 0;
  bool success = false;
  std::string firstProblem;
  // Counts entries by title and mode, and keeps the first error or warning as "title: text". The
  // locals are captured by reference and read after Syncronise returns.
  service.SetLogListener([&](const TLog& log) {
    ++entries;
    if (log.Title == "File Copy") ++copies;
    if (log.Title == "Sync Success!") success = true;
    if (log.Mode == TLogMode::Error || log.Mode == TLogMode::Warning) {
      ++(log.Mode == TLogMode::Error ? errors : warnings);
      if (firstProblem.empty()) firstProblem = log.Title + ": " + log.Text;
    }
  });
  double load = 0;
  if (initial) {
    TSyncItem rule;
    rule.Name = "Bench";
    rule.AddLocation(paths.src, TFolderType::Directory, {TLocationMakeOption::CreateItems});
    rule.AddLocation(paths.dst, TFolderType::Directory, {TLocationMakeOption::CreateItems});
    // Saving the rule lets later EngineRun(paths, false) calls find it through LoadRules; AddRule
    // makes it the rule this run syncs.
    TRuleStore(service).SaveRule(rule);
    service.AddRule(rule);
  } else {
    // Only the non-initial runs time the settings and rule load; the initial run reports a load of
    // 0.
    const auto start = Clock::now();
    service.LoadSettings();
    service.LoadRules();
    load = SecondsSince(start);
    // Exactly one rule must load, because Rules().front() is synced next.
    if (service.RuleCount() != 1) throw std::runtime_error("the saved rule did not load");
  }
  const auto start = Clock::now();
  TRuleRun(service).Syncronise(service.Rules().front());
  const double seconds = SecondsSince(start);
  // Every figure goes in as a number except problem, which is text; RunScenario reads them back
  // with Number and Text.
  TReport report;
  report.Set("sync", seconds);
  report.Set("load", load);
  report.Set("copies", static_cast<double>(copies));
  report.Set("errors", static_cast<double>(errors));
  report.Set("warnings", static_cast<double>(warnings));
  report.Set("log_entries", static_cast<double>(entries));
  report.Set("success", success ? 1.0 : 0.0);
  report.Set("problem", firstProblem);
  return report;
}

// Figures of one scenario for the summary table: times in seconds, each the fastest of the
// repeats.
struct TResult {
  std::string id;
  double initial = 0, resync = 0, cp = 0, flush = 0, md5 = 0, md5Both = 0, settled = 0, walk = 0, oneChanged = 0;
  double initialRss = 0, resyncRss = 0;  // bytes
  std::uint64_t files = 0;
};

// Only prints a warning, and the benchmark goes on. It warns when a run did not log success,
// logged any error or warning, or copied other than expectedCopies files.
void CheckRun(const TChildResult& run, const char* what, std::uint64_t expectedCopies) {
  const auto& r = run.report;
  if (r.Number("success") != 1 || r.Number("errors") != 0 || r.Number("warnings") != 0 ||
      static_cast<std::uint64_t>(r.Number("copies")) != expectedCopies)
    std::cout << "    WARNING: " << what << " logged " << r.Number("copies") << " copies (expected "
              << Grouped(expectedCopies) << "), " << r.Number("errors") << " errors, " << r.Number("warnings")
              << " warnings, success " << r.Number("success") << "; first problem: " << r.Text("problem") << "\n";
}

// Drops one trailing slash: "dir/src/" becomes "dir/src".
std::string NoSlash(const std::string& path) { return path.ends_with('/') ? path.substr(0, path.size() - 1) : path; }

// Runs one scenario end to end. It generates the source and times the cp/md5sum references, then
// times the engine's initial sync, first re-sync, settled re-syncs and the run after one edit,
// each in a child process. The scenario is taken by value, so scaling it down here leaves the
// caller's copy alone.
TResult RunScenario(const TWorkFolder& work, TScenario scenario, int repeat, bool keep) {
  const std::string dir = work.Path() + "/" + scenario.id;
  const TPaths paths{dir, dir + "/src/", dir + "/dst/", dir + "/ref", dir + "/data/", dir + "/cache"};
  fs::create_directories(dir);

  TTreePlan plan = MakePlan(scenario, Seed);
  // Source, engine copy and reference copy side by side, plus room for index files.
  const auto needed = [&] { return 3.0 * static_cast<double>(plan.blocks + plan.files.size() * 256) + 1e9; };
  const double free = static_cast<double>(FreeBytes(work.Path()));
  if (free < needed()) {
    // Keeps 90% of what fits. With 40 GB free and 100 GB needed, factor = 0.36 and about 36% of
    // the files and folders are generated. Folders stay 0 when they were 0, so one-folder
    // scenarios stay one folder.
    const double factor = free / needed() * 0.9;
    std::cout << "\nNOTE: " << Bytes(free) << " free, " << Bytes(needed()) << " needed; " << scenario.id
              << " scaled down to " << Fixed(factor * 100, 1) << "% of its files\n";
    scenario.files = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(static_cast<double>(scenario.files) * factor));
    if (scenario.folders)
      scenario.folders =
          std::max<std::uint64_t>(1, static_cast<std::uint64_t>(static_cast<double>(scenario.folders) * factor));
    // The plan is drawn again from the same seed for the reduced counts.
    plan = MakePlan(scenario, Seed);
  }
  std::cout << "\n(" << scenario.id << ") " << scenario.title << ": " << Grouped(plan.files.size()) << " files";
  if (scenario.folders) std::cout << " in " << Grouped(scenario.folders) << " folders";
  std::cout << ", " << Bytes(static_cast<double>(plan.bytes)) << "; load average " << LoadAverage() << "\n";

  auto start = Clock::now();
  // Writing is timed apart from flushing. FlushAll afterwards keeps these writes from being
  // flushed during the timed steps below.
  WriteTree(plan, paths.src, Seed, PoolSize);
  const double written = SecondsSince(start);
  start = Clock::now();
  FlushAll();
  std::cout << "  generated in " << Duration(written) << " (+ " << Duration(SecondsSince(start)) << " to flush)\n";
  // Counts kept before the plan is cleared, for the check of the target after the initial sync.
  // Clearing the plan frees its vectors so malloc_trim can hand the memory back.
  const std::uint64_t fileCount = plan.files.size();
  const std::uint64_t byteCount = plan.bytes;
  plan = TTreePlan{};
  ::malloc_trim(0);  // the forked engine child starts from a small parent

  // Everything the timed steps read is in the page cache from here on, for both sides.
  RunMd5sum({NoSlash(paths.src)});
  TBest cp, flush, md5;
  for (int run = 0; run < repeat; ++run) {
    // Each round copies to ref, forces the copy to disk with sync -f and hashes the source. It
    // then deletes ref and flushes, so every round starts from the same disk state.
    cp.Add(RunProgram({"cp", "-a", NoSlash(paths.src), paths.ref}));
    flush.Add(RunProgram({"sync", "-f", paths.ref}));
    md5.Add(RunMd5sum({NoSlash(paths.src)}));
    RemoveTree(paths.ref);
    FlushAll();
  }
  TResult result;
  result.id = scenario.id;
  result.files = fileCount;
  result.cp = cp.best;
  result.flush = flush.best;
  result.md5 = md5.best;
  // The engine's initial run is measured against this sum. The ratio without the flush leaves out
  // sync -f.
  const double reference = result.cp + result.flush + result.md5;
  std::cout << "  reference: cp -a " << cp.Text() << " + sync -f " << flush.Text() << " + md5sum " << md5.Text()
            << " = " << Duration(reference) << "\n";

  // Printed just before the first fork, after malloc_trim, for comparison with the children's peak
  // RSS below.
  std::cout << "  (parent RSS at fork: " << Bytes(static_cast<double>(ProcessStatusKiB("VmRSS")) * 1024) << ")\n";
  TBest initial;
  for (int run = 0; run < repeat; ++run) {
    if (run > 0) {
      // Repeats after the first wipe the target, data and cache folders. Each initial run then
      // creates the rule and copies every file again, so CheckRun can expect fileCount copies.
      for (const auto& path : {paths.dst, paths.data, paths.cache}) RemoveTree(path);
      FlushAll();
    }
    const TChildResult child = RunInChild([&] { return EngineRun(paths, true); });
    initial.Add(child.report.Number("sync"));
    // The peak RSS kept is the largest over all repeats, not the one of the fastest run.
    result.initialRss = std::max(result.initialRss, static_cast<double>(child.maxRssKiB) * 1024);
    CheckRun(child, "the initial sync", fileCount);
    if (run == 0)
      std::cout << "  engine initial sync: " << Grouped(static_cast<std::uint64_t>(child.report.Number("copies")))
                << " copies, " << Grouped(static_cast<std::uint64_t>(child.report.Number("log_entries")))
                << " log entries\n";
  }
  result.initial = initial.best;
  std::cout << "  engine initial sync: " << initial.Text() << ", peak RSS " << Bytes(result.initialRss) << "\n";
  std::cout << "    ratio initial / (cp -a + sync -f + md5sum) = " << Fixed(result.initial / reference, 2) << " "
            << Target(result.initial / reference, TargetInitial) << "; without the flush "
            << Fixed(result.initial / (result.cp + result.md5), 2) << "\n";

  FlushAll();
  // The engine's copy must match the source in file count and bytes; a mismatch is only printed.
  const TTreeSize copied = MeasureTree(paths.dst);
  if (copied.files != fileCount || copied.bytes != byteCount)
    std::cout << "    WARNING: the target holds " << Grouped(copied.files) << " files, "
              << Grouped(copied.bytes) << " bytes; the source " << Grouped(fileCount) << ", "
              << Grouped(byteCount) << "\n";

  // The first re-run reads the copies the initial sync wrote (their hashes are not remembered
  // yet); every later one finds every file's hash remembered and only walks the trees.
  TBest md5Both, resync;
  double load = 0;
  // Runs once whatever --repeat says, as does the re-sync below. Only the first re-run finds the
  // copies' hashes not yet remembered, so a repeat would measure something else.
  md5Both.Add(RunMd5sum({NoSlash(paths.src), NoSlash(paths.dst)}));
  {
    const TChildResult child = RunInChild([&] { return EngineRun(paths, false); });
    resync.Add(child.report.Number("sync"));
    load = child.report.Number("load");
    result.resyncRss = std::max(result.resyncRss, static_cast<double>(child.maxRssKiB) * 1024);
    // Nothing changed since the initial sync, so no copies are expected.
    CheckRun(child, "the re-sync", 0);
  }
  result.md5Both = md5Both.best;
  result.resync = resync.best;
  std::cout << "  reference: md5sum over both trees " << md5Both.Text() << "\n";
  std::cout << "  engine first no-change re-sync (the copies were hashed as they were written): " << resync.Text()
            << " (rule load before it " << Duration(load) << "), peak RSS " << Bytes(result.resyncRss) << "\n";
  std::cout << "    ratio re-sync / md5sum both = " << Fixed(result.resync / result.md5Both, 2) << " "
            << Target(result.resync / result.md5Both, TargetNoChange) << "\n";

  TBest walk, settled;
  for (int run = 0; run < repeat; ++run) {
    // The reference walk stats every entry of both trees without reading file contents.
    walk.Add(RunProgram({"find", NoSlash(paths.src), NoSlash(paths.dst), "-printf", "%s %T@ %p\\n"}));
    const TChildResult child = RunInChild([&] { return EngineRun(paths, false); });
    settled.Add(child.report.Number("sync"));
    // The settled runs raise the same re-sync peak as the first re-sync.
    result.resyncRss = std::max(result.resyncRss, static_cast<double>(child.maxRssKiB) * 1024);
    CheckRun(child, "the settled re-sync", 0);
  }
  result.walk = walk.best;
  result.settled = settled.best;
  std::cout << "  reference: find -printf '%s %T@ %p' over both trees " << walk.Text() << "\n";
  std::cout << "  engine settled no-change re-sync (every hash remembered): " << settled.Text() << "\n";
  std::cout << "    ratio settled re-sync / find walk = " << Fixed(result.settled / result.walk, 2) << " "
            << Target(result.settled / result.walk, TargetSettled) << "\n";

  // An edit between two scheduled runs: one source file rewritten with new content, the rest as
  // the settled run left them. The run copies that one file and walks the rest as before.
  std::string edited;
  // Edits the first regular file the iterator yields, in whatever order the directories list them.
  // With no regular file, edited stays empty, this step is skipped and oneChanged stays 0.
  for (const auto& entry : fs::recursive_directory_iterator(paths.src))
    if (entry.is_regular_file()) {
      edited = entry.path().string();
      break;
    }
  TBest changed;
  for (int run = 0; run < repeat && !edited.empty(); ++run) {
    // Each repeat writes different content ("edited in run N"), so every run finds a change and
    // CheckRun expects exactly one copy.
    std::ofstream(edited, std::ios::trunc) << "edited in run " << run << "\n";
    FlushAll();
    const TChildResult child = RunInChild([&] { return EngineRun(paths, false); });
    changed.Add(child.report.Number("sync"));
    CheckRun(child, "the run after one edit", 1);
  }
  if (!edited.empty()) {
    result.oneChanged = changed.best;
    std::cout << "  engine run after one edited file: " << changed.Text() << "\n";
    std::cout << "    ratio one edited / settled no-change = " << Fixed(result.oneChanged / result.settled, 2) << " "
              << Target(result.oneChanged / result.settled, TargetOneChanged) << "\n";
  }
  // Without --keep the whole scenario folder goes, so the next scenario gets that space back when
  // it checks FreeBytes.
  if (!keep) {
    RemoveTree(dir);
    FlushAll();
  }
  return result;
}

void Usage() {
  std::cout << "orvel_bench_sync_local [--only a|b|c] [--scale F] [--keep]\n"
               "  a: 20,000 files (0-4 MiB, skewed) in 1,000 folders\n"
               "  b: 200,000 files (0-2 KiB) in 5,000 folders\n"
               "  c: 100,000 and 200,000 files (0-2 KiB) in one folder\n"
               "  --scale F: that fraction of the files (and folders), e.g. 0.25 for a quick run\n"
               "  --repeat N: run every timed step N times and keep the fastest (default 1)\n"
               "  --keep: keep the generated trees and data folders\n";
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const TOptions options(argc, argv, {"only", "scale", "repeat"}, {"keep", "help"});
    if (options.Flag("help")) {
      Usage();
      return 0;
    }
    const std::string only = options.Value("only", "");
    if (!only.empty() && only != "a" && only != "b" && only != "c")
      throw std::invalid_argument("--only takes a, b or c");
    const double scale = options.Number("scale", 1.0);
    if (scale <= 0 || scale > 1) throw std::invalid_argument("--scale takes a fraction in (0, 1]");
    // Rounds to the nearest count and never goes below 1. With --scale 0.25, 20,000 files become
    // 5,000 and 1,000 folders become 250. The one-folder scenarios pass 0 folders unscaled.
    const auto scaled = [&](std::uint64_t n) {
      return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::llround(static_cast<double>(n) * scale)));
    };
    const bool keep = options.Flag("keep");
    // The number is truncated, so --repeat 2.7 runs every timed step twice.
    const int repeat = static_cast<int>(options.Number("repeat", 1));
    if (repeat < 1) throw std::invalid_argument("--repeat takes a count of at least 1");

    TWorkFolder work(keep);
    std::cout << "Local sync benchmark; work folder " << work.Path() << " (" << FileSystemName(work.Path()) << ", "
              << Bytes(static_cast<double>(FreeBytes(work.Path()))) << " free), seed " << Seed << ", scale "
              << Fixed(scale, 3) << ", best of " << repeat << "\n"
              << "Page cache: the source is read once (md5sum, untimed) before any timed step; the no-change\n"
              << "steps find both trees cached. Each step starts after sync(2), so no earlier writes are flushed\n"
              << "during it. The engine flushes its target once per run (syncfs), so the reference includes\n"
              << "sync -f after cp -a; the ratio without it is shown too.\n";

    std::vector<TResult> results;
    // Each scenario works in its own subfolder of the work folder, named by its id.
    if (only.empty() || only == "a")
      results.push_back(RunScenario(
          work, {"a", "skewed sizes 0-4 MiB", scaled(20000), scaled(1000), TSizes::Skewed}, repeat, keep));
    if (only.empty() || only == "b")
      results.push_back(
          RunScenario(work, {"b", "tiny files 0-2 KiB", scaled(200000), scaled(5000), TSizes::Tiny}, repeat, keep));
    // c1 and c2 are kept apart so the summary can divide c2's times by c1's. Twice the files in
    // one folder should take at most TargetDoubling times as long.
    std::optional<TResult> small, big;
    if (only.empty() || only == "c") {
      small = RunScenario(work, {"c1", "one folder, tiny files", scaled(100000), 0, TSizes::Tiny}, repeat, keep);
      big = RunScenario(work, {"c2", "one folder, tiny files", scaled(200000), 0, TSizes::Tiny}, repeat, keep);
      results.push_back(*small);
      results.push_back(*big);
    }

    std::cout << "\nSummary (targets: initial <= " << Fixed(TargetInitial, 1) << ", no-change <= "
              << Fixed(TargetNoChange, 1) << ", settled no-change / find walk <= " << Fixed(TargetSettled, 1)
              << ", one edited / settled <= " << Fixed(TargetOneChanged, 1) << ", peak memory of (b) < 150 MB"
              << ", one folder 200k/100k <= " << Fixed(TargetDoubling, 1) << ")\n";
    std::cout << "  set  files       initial  ratio  no-change  ratio  settled    /find  edited  peak RSS initial / re-sync\n";
    for (const auto& r : results) {
      // One row per scenario, repeating its ratios. The edited column reads 0.00 when no file
      // could be edited.
      char line[240];
      std::snprintf(line, sizeof line, "  %-4s %-11s %-8s %-6s %-10s %-6s %-10s %-6s %-7s %s / %s\n", r.id.c_str(),
                    Grouped(r.files).c_str(), Duration(r.initial).c_str(),
                    Fixed(r.initial / (r.cp + r.flush + r.md5), 2).c_str(), Duration(r.resync).c_str(),
                    Fixed(r.resync / r.md5Both, 2).c_str(), Duration(r.settled).c_str(),
                    Fixed(r.settled / r.walk, 2).c_str(), Fixed(r.oneChanged / r.settled, 2).c_str(),
                    Bytes(r.initialRss).c_str(), Bytes(r.resyncRss).c_str());
      std::cout << line;
    }
    // Only scenario b is checked against TargetMemoryBytes, using the larger of its two peaks.
    for (const auto& r : results)
      if (r.id == "b")
        std::cout << "  (b) peak memory " << Bytes(std::max(r.initialRss, r.resyncRss)) << " "
                  << (std::max(r.initialRss, r.resyncRss) < TargetMemoryBytes ? "(met)" : "(MISSED)") << "\n";
    if (small && big) {
      // 200k-file times divided by 100k-file times, for the initial sync and the first re-sync.
      const double initialRatio = big->initial / small->initial, resyncRatio = big->resync / small->resync;
      std::cout << "  one folder 200k / 100k: initial " << Fixed(initialRatio, 2) << " "
                << Target(initialRatio, TargetDoubling) << ", no-change " << Fixed(resyncRatio, 2) << " "
                << Target(resyncRatio, TargetDoubling) << "; references: cp -a "
                << Fixed(big->cp / small->cp, 2) << ", md5sum both " << Fixed(big->md5Both / small->md5Both, 2)
                << "\n";
    }
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "orvel_bench_sync_local: " << e.what() << "\n";
    return 1;
  }
}
