// Start-up cost of many rules with large indexes: generates rule files through the engine's own
// save path, then times a fresh service loading settings and rules, against cat of the same files.

#include <cmath>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "engine/service/SyncService.h"
#include "engine/store/RuleStore.h"

using namespace orvel;
using namespace orvel::bench;

namespace {

// A fixed seed makes every run generate the same rule names and index content.
constexpr std::uint64_t Seed = 20240611;
// The target scale is 1,000 × 10 × 10,000 = 100,000,000 index entries. These values are the
// defaults for a single set and the basis of the extrapolation.
constexpr double TargetRules = 1000, TargetLocations = 10, TargetEntries = 10000;

// The counts are ints, but TotalEntries widens each to 64 bits before multiplying. A product
// beyond the int range, such as 1,000 × 100 × 100,000 = 10^10, therefore stays exact.
struct TConfig {
  int rules = 0, locations = 0, entries = 0;
  std::uint64_t TotalEntries() const {
    return static_cast<std::uint64_t>(rules) * static_cast<std::uint64_t>(locations) *
           static_cast<std::uint64_t>(entries);
  }
};

std::string Number(std::uint64_t value, int digits) {
  char text[32];
  // Pads with zeros to the given width without cutting longer values. For example, (7, 4) gives
  // "0007" and (12345, 4) gives "12345".
  std::snprintf(text, sizeof text, "%0*llu", digits, static_cast<unsigned long long>(value));
  return text;
}

// A plausible tree: about 15% folders up to three levels deep, files spread over them, each full
// path drawn to 60-100 characters.
void MakeIndex(TRandom& random, const std::string& base, int entries, std::vector<std::string>& files,
               std::vector<std::string>& folders) {
  // 3/20 of the entries, at least 1, become folders, except that fewer than 2 entries give no
  // folders. For example, 100 entries give 15 folders and 85 files.
  const int folderCount = entries < 2 ? 0 : std::max(1, entries * 3 / 20);
  // The first floor(√folderCount) folders sit at the top level. For example, 15 folders give 3
  // top-level ones.
  const int top = std::max(1, static_cast<int>(std::sqrt(folderCount)));
  std::vector<std::string> relative;
  std::vector<int> depth;
  relative.reserve(static_cast<std::size_t>(folderCount));
  for (int k = 0; k < folderCount; ++k) {
    std::string parent;
    int level = 1;
    // Every later folder takes a random earlier folder as its parent. A parent already at depth 3
    // is replaced by a top-level folder, so depth never exceeds 3.
    if (k >= top) {
      auto p = static_cast<std::size_t>(random.Below(static_cast<std::uint64_t>(k)));
      if (depth[p] >= 3) p %= static_cast<std::size_t>(top);
      parent = relative[p];
      level = depth[p] + 1;
    }
    relative.push_back(parent + Word(random) + " " + Number(static_cast<std::uint64_t>(k), 4) + "/");
    depth.push_back(level);
    folders.push_back(base + relative.back());
  }
  for (int i = 0; i < entries - folderCount; ++i) {
    // A draw equal to folderCount puts the file directly in base, so files can also sit outside
    // every folder.
    const auto in = random.Below(static_cast<std::uint64_t>(folderCount) + 1);
    std::string folder = in == static_cast<std::uint64_t>(folderCount) ? std::string() : relative[in];
    const std::size_t target = 60 + random.Below(41);
    // Too deep for the drawn length: the file goes to an ancestor, which is indexed too.
    while (!folder.empty() && base.size() + folder.size() + 12 > target) {
      const auto slash = folder.find_last_of('/', folder.size() - 2);
      folder.erase(slash == std::string::npos ? 0 : slash + 1);
    }
    std::string stem = std::string(Word(random)) + "_" + std::to_string(i);
    const std::string extension = Extension(random);
    // Words are appended until the path reaches the drawn length. The last word can push the path
    // past the target by up to its own length.
    while (base.size() + folder.size() + stem.size() + extension.size() < target) {
      stem += "-";
      stem += Word(random);
    }
    files.push_back(base + folder + stem + extension);
  }
}

struct TPaths {
  std::string data, cache, places;
};

TSyncService::Folders ServiceFolders(const TPaths& paths) { return {paths.data, paths.cache}; }

// Runs in a child so the loading child later starts from a small parent.
TReport Generate(const TPaths& paths, const TConfig& config) {
  // Build and save are timed apart, so the report can show the cost of SaveRule alone. The summed
  // path lengths give the mean entry length.
  TRandom random(Seed);
  TSyncService service(ServiceFolders(paths));
  service.SetMaxLogSize(512);
  service.WriteSettings();
  double build = 0, save = 0, length = 0;
  std::uint64_t entries = 0;
  for (int r = 0; r < config.rules; ++r) {
    auto start = Clock::now();
    TSyncItem rule;
    // For example, r = 42 gives the identifier "R000000042".
    rule.Identifier = Number(static_cast<std::uint64_t>(r), 9).insert(0, 1, 'R');
    rule.Name = std::string(Word(random)) + " rule " + std::to_string(r);
    rule.Description = "Generated rule with " + std::to_string(config.locations) + " locations";
    rule.SyncSchedule = TSyncTime::RepeatEvery;
    rule.RepeatType = TRepeatEvery::Hours;
    rule.RepeatEvery = 6;
    rule.ExeptFileNames = {"Thumbs.db", "desktop.ini"};
    rule.ExeptFileExt = {".tmp", ".part"};
    rule.LastSyncDateTime = service.GetTime();
    for (int l = 0; l < config.locations; ++l) {
      TSyncFolder location;
      location.FolderType = TFolderType::Directory;
      // Each location path is unique: places, the rule identifier, then L with two digits, such as
      // L03.
      location.Location = paths.places + rule.Identifier + "/L" + Number(static_cast<std::uint64_t>(l), 2) + "/";
      location.LastSyncLoaded = true;
      MakeIndex(random, location.Location, config.entries, location.LastSyncSubFile, location.LastSyncSubDirectory);
      // The lengths are summed from the generated lists before LoadItemsFromTree runs on the
      // location.
      for (const auto& e : location.LastSyncSubFile) length += static_cast<double>(e.size());
      for (const auto& e : location.LastSyncSubDirectory) length += static_cast<double>(e.size());
      entries += location.LastSyncSubFile.size() + location.LastSyncSubDirectory.size();
      location.LoadItemsFromTree();
      rule.Locations.push_back(std::move(location));
    }
    build += SecondsSince(start);
    start = Clock::now();
    // A new TRuleStore is built for each rule, and only the SaveRule call falls inside the save
    // timing.
    TRuleStore(service).SaveRule(rule);
    save += SecondsSince(start);
  }
  TReport report;
  report.Set("build", build);
  report.Set("save", save);
  report.Set("entries", static_cast<double>(entries));
  // Zero generated entries would divide by zero, so the mean is reported as 0 in that case.
  report.Set("mean_length", entries ? length / static_cast<double>(entries) : 0.0);
  return report;
}

// Times LoadSettings alone and LoadSettings plus LoadRules from the same start. It then counts
// what the loaded rules hold, so the caller can check the result against the configuration.
TReport Load(const TPaths& paths) {
  const auto start = Clock::now();
  TSyncService service(ServiceFolders(paths));
  service.LoadSettings();
  const double settings = SecondsSince(start);
  service.LoadRules();
  const double total = SecondsSince(start);
  std::uint64_t entries = 0, locations = 0;
  for (const auto& rule : service.Rules())
    for (const auto& location : rule.Locations) {
      ++locations;
      entries += location.LastSyncSubFile.size() + location.LastSyncSubDirectory.size();
    }
  TReport report;
  report.Set("settings", settings);
  report.Set("load", total);
  report.Set("rules", static_cast<double>(service.RuleCount()));
  report.Set("locations", static_cast<double>(locations));
  report.Set("entries", static_cast<double>(entries));
  return report;
}

struct TOutcome {
  TConfig config;
  double load = 0, cat = 0, save = 0, rssKiB = 0;
  std::uint64_t entries = 0, bytes = 0;
};

TOutcome RunOne(const TWorkFolder& work, const TConfig& config, int index, bool keep) {
  // Each set works in its own folder s<index>, so sets in one run never share files.
  const std::string root = work.Path() + "/s" + std::to_string(index);
  const TPaths paths{root + "/data/", root + "/cache", root + "/p/"};
  std::cout << "\n" << Grouped(static_cast<std::uint64_t>(config.rules)) << " rules x " << config.locations
            << " locations x " << Grouped(static_cast<std::uint64_t>(config.entries))
            << " entries = " << Grouped(config.TotalEntries()) << " index entries; load average " << LoadAverage()
            << "\n";
  // About 90 bytes of index text per entry; keep the disk from filling up.
  const double needed = static_cast<double>(config.TotalEntries()) * 90 * 1.5 + 512.0 * 1024 * 1024;
  // The space check needs 1.5 × 90 bytes per entry plus 512 MiB. For example, 10^6 entries need
  // 135,000,000 + 536,870,912 ≈ 672 MB.
  if (static_cast<double>(FreeBytes(work.Path())) < needed)
    throw std::runtime_error("not enough free space for this set: about " + Bytes(needed) + " needed");

  // Generation runs in a child, so its memory never inflates the parent that later starts the
  // loading child.
  const TChildResult generated = RunInChild([&] { return Generate(paths, config); });
  // FlushAll runs before the tree is measured and read back.
  FlushAll();
  const TTreeSize size = MeasureTree(paths.data);
  std::cout << "  generate: build entries " << Duration(generated.report.Number("build")) << ", save through "
            << "SaveRule " << Duration(generated.report.Number("save")) << " (" << Grouped(size.files) << " files, "
            << Bytes(static_cast<double>(size.bytes)) << ", mean entry " << Fixed(generated.report.Number("mean_length"), 1)
            << " characters)\n";

  RunCatAll(paths.data);  // warms the page cache for both sides
  // This second cat is the timed reference for reading the same bytes.
  const double cat = RunCatAll(paths.data);
  // Loading runs in its own child, so maxRssKiB reflects the load alone.
  const TChildResult loaded = RunInChild([&] { return Load(paths); });
  const auto entries = static_cast<std::uint64_t>(loaded.report.Number("entries"));
  const double load = loaded.report.Number("load");
  // A count mismatch only prints a warning. The outcome is still recorded and used in the
  // extrapolation.
  if (entries != config.TotalEntries() ||
      loaded.report.Number("rules") != static_cast<double>(config.rules))
    std::cout << "  WARNING: loaded " << Grouped(entries) << " entries in "
              << loaded.report.Number("rules") << " rules, expected " << Grouped(config.TotalEntries()) << "\n";

  // The aggregate follows the member order: load, cat, save, rssKiB, then entries and bytes.
  TOutcome outcome{config, load, cat, generated.report.Number("save"), static_cast<double>(loaded.maxRssKiB),
                   entries, size.bytes};
  std::cout << "  loaded " << Grouped(static_cast<std::uint64_t>(loaded.report.Number("rules"))) << " rules, "
            << Grouped(static_cast<std::uint64_t>(loaded.report.Number("locations"))) << " locations, "
            << Grouped(entries) << " index entries\n";
  // Rates are derived from the total load time. For example, 10^6 entries in 2 s give 500,000
  // entries/s and 2,000 ns/entry.
  std::cout << "  load (LoadSettings + LoadRules): " << Duration(load) << " (settings "
            << Duration(loaded.report.Number("settings")) << "), "
            << Grouped(static_cast<std::uint64_t>(static_cast<double>(entries) / load)) << " entries/s, "
            << Fixed(load / static_cast<double>(entries) * 1e9, 0) << " ns/entry\n";
  std::cout << "  peak RSS of the loading process: " << Bytes(outcome.rssKiB * 1024) << " ("
            << Fixed(outcome.rssKiB * 1024 / static_cast<double>(entries), 0) << " bytes/entry)\n";
  std::cout << "  reference cat of all files to /dev/null: " << Duration(cat) << " ("
            << Bytes(static_cast<double>(size.bytes) / cat) << "/s); ratio load/cat = " << Fixed(load / cat, 1) << "\n";
  // Without --keep, each set's files are deleted before the next set starts, which frees the space
  // the next check needs.
  if (!keep) RemoveTree(root);
  return outcome;
}

// Every timing, the RSS and the index size are scaled linearly by target / measured entries. For
// example, a set of 10^6 entries gets a factor of 100. The load/cat ratio is printed unscaled
// because both sides scale alike.
void PrintExtrapolation(const std::vector<TOutcome>& outcomes) {
  const double target = TargetRules * TargetLocations * TargetEntries;
  std::cout << "\nExtrapolated to " << Grouped(static_cast<std::uint64_t>(TargetRules)) << " rules x "
            << static_cast<int>(TargetLocations) << " locations x "
            << Grouped(static_cast<std::uint64_t>(TargetEntries)) << " entries = "
            << Grouped(static_cast<std::uint64_t>(target)) << " entries (linear in the entry count):\n";
  std::cout << "  measured on               load        save        cat         load/cat  peak RSS      index text\n";
  for (const auto& o : outcomes) {
    const double factor = target / static_cast<double>(o.entries);
    char line[256];
    std::snprintf(line, sizeof line, "  %-25s %-11s %-11s %-11s %-9s %-13s %s\n",
                  (Grouped(static_cast<std::uint64_t>(o.config.rules)) + " x " + std::to_string(o.config.locations) +
                   " x " + Grouped(static_cast<std::uint64_t>(o.config.entries)))
                      .c_str(),
                  Duration(o.load * factor).c_str(), Duration(o.save * factor).c_str(),
                  Duration(o.cat * factor).c_str(), Fixed(o.load / o.cat, 1).c_str(),
                  Bytes(o.rssKiB * 1024 * factor).c_str(), Bytes(static_cast<double>(o.bytes) * factor).c_str());
    std::cout << line;
  }
}

void Usage() {
  std::cout << "orvel_bench_rule_loading [--rules N --locations L --entries E] [--keep]\n"
               "  Without N/L/E: the series 1,000x10x100, 100x10x1,000, 10x10x10,000, extrapolated to\n"
               "  1,000x10x10,000. With any of them: that one set (missing ones default to 1000, 10, 10000).\n";
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const TOptions options(argc, argv, {"rules", "locations", "entries"}, {"keep", "help"});
    if (options.Flag("help")) {
      Usage();
      return 0;
    }
    std::vector<TConfig> configs;
    // Giving any one of the three options selects a single set, and the other two fall back to the
    // target values.
    if (options.Has("rules") || options.Has("locations") || options.Has("entries")) {
      configs.push_back({static_cast<int>(options.Number("rules", TargetRules)),
                         static_cast<int>(options.Number("locations", TargetLocations)),
                         static_cast<int>(options.Number("entries", TargetEntries))});
    } else {
      // The three default sets each hold 10^6 entries, but split differently between rules and
      // entries per location.
      configs = {{1000, 10, 100}, {100, 10, 1000}, {10, 10, 10000}};
    }
    const bool keep = options.Flag("keep");
    TWorkFolder work(keep);
    std::cout << "Rule loading benchmark; work folder " << work.Path() << " (" << FileSystemName(work.Path())
              << ", " << Bytes(static_cast<double>(FreeBytes(work.Path()))) << " free), seed " << Seed << "\n"
              << "Page cache warmed by one untimed cat before the timed cat and the load.\n";
    std::vector<TOutcome> outcomes;
    // Sets run in order, and each one is measured and printed before the next is generated.
    for (std::size_t i = 0; i < configs.size(); ++i)
      outcomes.push_back(RunOne(work, configs[i], static_cast<int>(i), keep));
    PrintExtrapolation(outcomes);
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "orvel_bench_rule_loading: " << e.what() << "\n";
    return 1;
  }
}
