#pragma once

// Shared pieces of the benchmark programs: a throwaway work folder, timing, reference programs
// run as real processes, engine work in a forked child (so its peak memory is its own), and
// number formatting.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace orvel::bench {

using Clock = std::chrono::steady_clock;
double SecondsSince(Clock::time_point start);

// Deterministic generator (splitmix64): the same seed gives the same trees on every machine.
class TRandom {
public:
  explicit TRandom(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next();
  std::uint64_t Below(std::uint64_t bound);  // 0 .. bound-1
  double Unit();                             // [0, 1)

private:
  std::uint64_t state_;
};

// A generated tree: what to create, in order.
struct TTreePlan {
  std::vector<std::string> folders;  // relative, ending with "/", parents first
  std::vector<std::string> files;    // relative
  std::vector<std::uint32_t> sizes;
  std::uint64_t bytes = 0, blocks = 0;  // content, and content rounded up to 4 KiB blocks
  void AddFile(std::string name, std::uint32_t size) {
    files.push_back(std::move(name));
    sizes.push_back(size);
    bytes += size;
    blocks += (size + 4095ull) / 4096 * 4096;
  }
};
// Writes the plan below `root`. Content comes from one random pool of `poolSize` bytes at a random
// offset, behind a header unique to the file, so no two files are equal.
void WriteTree(const TTreePlan& plan, const std::string& root, std::uint64_t seed, std::size_t poolSize);

// Best of the repeats of a timed step; every run is printed, as other work on the machine shows
// as outliers.
struct TBest {
  double best = 0;
  std::vector<double> runs;
  void Add(double seconds);
  std::string Text() const;
};
// "(target <= 1.5, met)" or "(target <= 1.5, MISSED)".
std::string Target(double value, double target);

// Words and extensions for plausible file and folder names.
const char* Word(TRandom& random);
const char* Extension(TRandom& random);

// A fresh folder "orvel-bench-XXXXXX" in $TMPDIR (else /tmp), removed on destruction unless kept.
// HOME and the XDG folders are pointed inside it, so nothing the engine does can reach the
// user's own folders.
class TWorkFolder {
public:
  explicit TWorkFolder(bool keep);
  ~TWorkFolder();
  TWorkFolder(const TWorkFolder&) = delete;
  TWorkFolder& operator=(const TWorkFolder&) = delete;
  const std::string& Path() const { return path_; }  // no trailing "/"

private:
  std::string path_;
  bool keep_;
};

// Runs a program with an argument list (no shell text is built), standard output to /dev/null;
// returns its wall time. Throws when it cannot start or exits non-zero.
double RunProgram(const std::vector<std::string>& args);
// MD5 of every file below the given folders with find | xargs md5sum, the paths passed as
// arguments of a fixed script.
double RunMd5sum(const std::vector<std::string>& folders);
// cat of every file below `folder` to /dev/null.
double RunCatAll(const std::string& folder);

// Key/value results handed from a child process to its parent.
class TReport {
public:
  void Set(const std::string& key, double value);
  void Set(const std::string& key, const std::string& value);
  double Number(const std::string& key) const;
  std::string Text(const std::string& key) const;
  bool Has(const std::string& key) const { return values_.contains(key); }
  std::string Serialise() const;
  static TReport Parse(const std::string& text);

private:
  std::map<std::string, std::string> values_;
};

struct TChildResult {
  TReport report;
  std::int64_t maxRssKiB = 0;  // ru_maxrss of the child from wait4
};
// Runs `work` in a forked child and returns what it reported and its peak resident memory.
// The child ends with _exit, so the parent's destructors never run twice.
TChildResult RunInChild(const std::function<TReport()>& work);

std::int64_t ProcessStatusKiB(const char* field);  // "VmRSS", "VmHWM" of this process
std::uint64_t FreeBytes(const std::string& path);
std::string FileSystemName(const std::string& path);
std::string LoadAverage();  // the first three fields of /proc/loadavg: other work skews timings
void FlushAll();  // sync(2): no dirty pages of an earlier step are written during the next
void RemoveTree(const std::string& path);

struct TTreeSize {
  std::uint64_t files = 0, folders = 0, bytes = 0;
};
TTreeSize MeasureTree(const std::string& path);

std::string Grouped(std::uint64_t value);  // 1234567 -> "1,234,567"
std::string Fixed(double value, int decimals);
std::string Bytes(double bytes);  // "1.5 GiB"
std::string Duration(double seconds);

// "--name value" options; an unknown option or a missing value throws.
class TOptions {
public:
  TOptions(int argc, char** argv, const std::vector<std::string>& valued, const std::vector<std::string>& flags);
  bool Flag(const std::string& name) const;
  bool Has(const std::string& name) const { return values_.contains(name); }
  std::string Value(const std::string& name, const std::string& fallback) const;
  double Number(const std::string& name, double fallback) const;

private:
  std::map<std::string, std::string> values_;
  std::vector<std::string> flags_;
};

}  // namespace orvel::bench
