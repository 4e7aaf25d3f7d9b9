/*
 * Provides the helpers the benchmarks share. A seeded generator and fixed name lists drive tree
 * generation, and a temporary work folder redirects HOME, the XDG variables and TMPDIR. External
 * programs are started with posix_spawnp and timed, and fork-based child runs pass a TReport back
 * through a pipe as key=value lines. WriteTree lays files down from a TTreePlan using TRandom. In
 * RunInChild the child serialises its report and the parent parses it. TWorkFolder changes the
 * process environment, so anything spawned or forked after it inherits the redirected folders; the
 * rest reads /proc and file system facts and formats numbers, sizes and durations.
 */
#include "bench/BenchSupport.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <iostream>
#include <stdexcept>
#include <system_error>

// Passed to posix_spawnp so spawned programs see the variables TWorkFolder set with setenv.
extern char** environ;

namespace fs = std::filesystem;

namespace orvel::bench {
namespace {

// Reads errno at the throw, so it must be called right after the failing call, before anything
// else can overwrite errno.
[[noreturn]] void ThrowErrno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// The overwrite argument of 1 replaces any value the variable already has.
void SetEnv(const char* name, const std::string& value) {
  if (::setenv(name, value.c_str(), 1) != 0) ThrowErrno(std::string("setenv ") + name);
}

// Retries wait4 when a signal interrupts it and throws on any other failure; usage may be null,
// and then no resource use is collected.
int WaitFor(pid_t pid, struct rusage* usage) {
  int status = 0;
  while (::wait4(pid, &status, 0, usage) < 0)
    if (errno != EINTR) ThrowErrno("wait4");
  return status;
}

// A status that is neither a normal exit nor a signal death is shown as its raw number.
std::string StatusText(int status) {
  if (WIFEXITED(status)) return "exit code " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

}  // namespace

// Uses the monotonic steady clock, so wall clock changes during a run do not skew the timing.
double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// ---- random ---------------------------------------------------------------------------------

std::uint64_t TRandom::Next() {
  // One splitmix64 step: each call advances the state exactly once, so a seed always yields the
  // same sequence.
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// A bound of 0 returns 0 without calling Next, so it does not advance the state or shift later
// values.
std::uint64_t TRandom::Below(std::uint64_t bound) { return bound == 0 ? 0 : Next() % bound; }

// Keeps the top 53 bits and scales them by 2^-53, so the largest result is 1 - 2^-53 and 1.0 is
// never returned.
double TRandom::Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }

namespace {
// Entries are picked by index, so reordering or extending either list changes every generated name
// for a given seed.
const char* const Words[] = {
    "Documents", "Projects", "Photos",   "Invoices", "Reports",    "Music", "Archive",      "Drafts",
    "Backup",    "Meetings", "Holiday 2019", "Clients", "Source",  "Assets", "Templates",   "Scans",
    "Budget",    "Letters",  "Notes",    "Slides",   "Research",   "Contracts", "Downloads", "Shared",
    "Family",    "Travel",   "Design",   "Exports",  "Recordings", "Misc",  "Quarterly",    "Summary"};
const char* const Extensions[] = {".txt", ".pdf", ".docx", ".xlsx", ".jpg", ".png", ".mp3",  ".cpp",
                                  ".h",   ".zip", ".md",   ".csv",  ".json", ".odt", ".mkv", ".tar.gz"};
}  // namespace

const char* Word(TRandom& random) { return Words[random.Below(std::size(Words))]; }
const char* Extension(TRandom& random) { return Extensions[random.Below(std::size(Extensions))]; }

// ---- work folder ----------------------------------------------------------------------------

TWorkFolder::TWorkFolder(bool keep) : keep_(keep) {
  // An empty TMPDIR is treated like an unset one.
  const char* tmp = std::getenv("TMPDIR");
  // Trailing slashes are then stripped, but a lone "/" is kept, so "/tmp/" becomes "/tmp" and "/"
  // stays "/".
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp");
  while (pattern.size() > 1 && pattern.back() == '/') pattern.pop_back();
  pattern += "/orvel-bench-XXXXXX";
  // mkdtemp replaces the six X characters in place in the string's buffer and creates the folder,
  // so pattern then holds the real path.
  if (!::mkdtemp(pattern.data())) ThrowErrno("mkdtemp " + pattern);
  path_ = pattern;
  // create_directories also makes missing parents and throws on failure.
  for (const char* sub : {"home", "home/.config", "home/.local/share", "home/.local/state", "home/.cache", "tmp"})
    fs::create_directories(path_ + "/" + sub);
  // From here on this process and everything it later spawns or forks use the work folder; the
  // destructor does not restore the old values.
  SetEnv("HOME", path_ + "/home");
  SetEnv("XDG_CONFIG_HOME", path_ + "/home/.config");
  SetEnv("XDG_DATA_HOME", path_ + "/home/.local/share");
  SetEnv("XDG_STATE_HOME", path_ + "/home/.local/state");
  SetEnv("XDG_CACHE_HOME", path_ + "/home/.cache");
  SetEnv("XDG_RUNTIME_DIR", path_ + "/tmp");
  SetEnv("TMPDIR", path_ + "/tmp");
}

// With keep set, the folder and everything in it stay on disk and only the path is printed.
TWorkFolder::~TWorkFolder() {
  if (keep_) {
    std::cout << "Kept " << path_ << "\n";
    return;
  }
  // The error_code overload keeps a failed removal from throwing out of a destructor.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

// ---- processes ------------------------------------------------------------------------------

double RunProgram(const std::vector<std::string>& args) {
  // The pointers point into the strings of args, which must outlive the spawn; the trailing
  // nullptr ends the list as exec requires.
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only stdin and stdout go to /dev/null; stderr stays inherited, so the program's error messages
  // still show.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // Flushing first keeps text printed so far ahead of anything the program writes to the shared
  // stderr.
  std::cout.flush();
  // Timing starts before the spawn, so process start-up is part of the measured time.
  const auto start = Clock::now();
  pid_t pid = 0;
  // posix_spawnp searches PATH for argv[0] and returns an error number instead of setting errno,
  // hence the explicit system_error below.
  const int error = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::system_error(error, std::generic_category(), "cannot start " + args[0]);
  // No resource use is collected here; the time is taken only after the program has exited.
  const int status = WaitFor(pid, nullptr);
  const double seconds = SecondsSince(start);
  // A non-zero exit or a signal death throws, and the measured time is discarded.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(args[0] + " failed with " + StatusText(status));
  return seconds;
}

double RunMd5sum(const std::vector<std::string>& folders) {
  // The script text never changes: "sh" fills $0, so the folders become positional parameters and
  // "$@" passes each as one word whatever characters it holds; -print0 and -0 keep names with
  // spaces or newlines whole.
  std::vector<std::string> args{"sh", "-c", "find \"$@\" -type f -print0 | xargs -0 md5sum", "sh"};
  args.insert(args.end(), folders.begin(), folders.end());
  return RunProgram(args);
}

double RunCatAll(const std::string& folder) {
  // Same scheme with $1; every file's content is read and, through RunProgram, thrown away into
  // /dev/null.
  return RunProgram({"sh", "-c", "find \"$1\" -type f -print0 | xargs -0 cat", "sh", folder});
}

// ---- child processes ------------------------------------------------------------------------

void TReport::Set(const std::string& key, double value) {
  // to_chars without a format writes the shortest text that reads back as the same double, so
  // Number returns exactly the value stored.
  char text[64];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  (void)error;
  values_[key] = std::string(text, end);
}

void TReport::Set(const std::string& key, const std::string& value) {
  // Serialise writes one line per key, so a newline in a value would split it into a stray line;
  // an '=' is harmless because Parse splits at the first one.
  std::string clean = value;
  for (char& c : clean)
    if (c == '\n') c = ' ';
  values_[key] = clean;
}

// A missing key throws; a value present but not numeric yields 0.
double TReport::Number(const std::string& key) const {
  const auto it = values_.find(key);
  if (it == values_.end()) throw std::runtime_error("no result \"" + key + "\" from the child");
  double value = 0;
  // The from_chars result is not checked: text that is not a number leaves value at 0, and
  // trailing text after a number is ignored.
  std::from_chars(it->second.data(), it->second.data() + it->second.size(), value);
  return value;
}

// Unlike Number, a missing key gives an empty string instead of throwing.
std::string TReport::Text(const std::string& key) const {
  const auto it = values_.find(key);
  return it == values_.end() ? std::string() : it->second;
}

// std::map yields the keys in sorted order, one "key=value" line each.
std::string TReport::Serialise() const {
  std::string text;
  for (const auto& [key, value] : values_) text += key + "=" + value + "\n";
  return text;
}

// Each line is split at its first '=', so values may contain '='; lines without '=' are skipped, a
// repeated key keeps its last value, and a last line without '\n' is still read.
TReport TReport::Parse(const std::string& text) {
  TReport report;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    const auto equals = line.find('=');
    if (equals != std::string::npos) report.values_[line.substr(0, equals)] = line.substr(equals + 1);
    // After the last line, end + 1 moves past the text's size and ends the loop.
    start = end + 1;
  }
  return report;
}

TChildResult RunInChild(const std::function<TReport()>& work) {
  // O_CLOEXEC keeps both ends out of programs later spawned by either process; an inherited write
  // end would delay the parent's end of file until that program exited.
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) ThrowErrno("pipe");
  // Both streams are flushed before fork, otherwise their buffered text would be copied into the
  // child and printed twice.
  std::cout.flush();
  std::cerr.flush();
  const pid_t pid = ::fork();
  if (pid < 0) ThrowErrno("fork");
  // Child branch: only the write end is kept.
  if (pid == 0) {
    ::close(pipeEnds[0]);
    std::string text;
    int code = 0;
    try {
      // A std::exception from work becomes an "error=" line and exit code 2; other exception types
      // are not caught here.
      TReport report = work();
      // VmHWM is read after work returns, so it is the child's own peak; it is set last,
      // overwriting any key of that name from work.
      report.Set("vmhwm_kib", static_cast<double>(ProcessStatusKiB("VmHWM")));
      text = report.Serialise();
    } catch (const std::exception& e) {
      // The message is not cleaned of newlines, so only its text up to the first newline reaches
      // the parent as the error.
      text = "error=" + std::string(e.what()) + "\n";
      code = 2;
    }
    // Handles partial writes and EINTR; any other failure stops writing, and the parent then
    // parses whatever arrived.
    for (std::size_t done = 0; done < text.size();) {
      const ssize_t n = ::write(pipeEnds[1], text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    // _exit does not flush stdio buffers, so anything still buffered in cout must be flushed by
    // hand first.
    std::cout.flush();
    ::_exit(code);
  }
  ::close(pipeEnds[1]);
  // The parent closed its write end just above, so read returns 0 once the child has exited.
  std::string text;
  char buffer[4096];
  // The whole pipe is drained before waiting; waiting first could leave a child with a large
  // report blocked on a full pipe.
  for (;;) {
    const ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipeEnds[0]);
  // On Linux, ru_maxrss filled by wait4 is the child's peak resident size in KiB.
  struct rusage usage {};
  const int status = WaitFor(pid, &usage);
  TChildResult result{TReport::Parse(text), usage.ru_maxrss};
  // The error key is checked before the exit status, so the child's own message is reported
  // instead of "exit code 2".
  if (result.report.Has("error")) throw std::runtime_error("engine run failed: " + result.report.Text("error"));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("engine child failed with " + StatusText(status));
  return result;
}

// ---- system facts ---------------------------------------------------------------------------

std::int64_t ProcessStatusKiB(const char* field) {
  // /proc/self is the calling process, so inside a RunInChild child it describes the child.
  std::ifstream status("/proc/self/status");
  std::string line;
  // The prefix includes ':' so a field name matches only that field; strtoll skips the spaces and
  // stops at " kB", and a missing field or unreadable file gives 0.
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line))
    if (line.starts_with(prefix)) return std::strtoll(line.c_str() + prefix.size(), nullptr, 10);
  return 0;
}

std::uint64_t FreeBytes(const std::string& path) {
  struct statvfs info {};
  if (::statvfs(path.c_str(), &info) != 0) ThrowErrno("statvfs " + path);
  // f_bavail counts blocks available to unprivileged users, in units of f_frsize bytes.
  return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

std::string FileSystemName(const std::string& path) {
  struct statfs info {};
  // Unlike FreeBytes, a failing statfs gives "unknown" instead of throwing.
  if (::statfs(path.c_str(), &info) != 0) return "unknown";
  // A type not listed here is returned as its number in hex, so the report still shows something.
  switch (static_cast<unsigned long>(info.f_type)) {
    case 0xEF53: return "ext4";
    case 0x01021994: return "tmpfs";
    case 0x58465342: return "xfs";
    case 0x9123683E: return "btrfs";
    case 0x794C7630: return "overlayfs";
    default: {
      char hex[32];
      std::snprintf(hex, sizeof hex, "0x%lx", static_cast<unsigned long>(info.f_type));
      return hex;
    }
  }
}

std::string LoadAverage() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  // If the file cannot be read the three strings stay empty and the result is just the two spaces.
  file >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// sync(2) flushes every mounted file system, not only the work folder.
void FlushAll() { ::sync(); }

void RemoveTree(const std::string& path) {
  std::error_code ignored;
  // Errors are ignored, so a missing path is not an error.
  fs::remove_all(path, ignored);
}

TTreeSize MeasureTree(const std::string& path) {
  TTreeSize size;
  // The starting folder itself is not counted; symlinked folders are not descended, and a missing
  // path throws.
  for (const auto& entry : fs::recursive_directory_iterator(path)) {
    if (entry.is_directory()) {
      ++size.folders;
    } else if (entry.is_regular_file()) {
      ++size.files;
      size.bytes += entry.file_size();
    }
  }
  return size;
}

// ---- formatting -----------------------------------------------------------------------------

std::string Grouped(std::uint64_t value) {
  // A comma goes before each digit whose count of remaining digits is a multiple of 3: for
  // "1234567", before index 1 (6 left) and index 4 (3 left).
  const std::string digits = std::to_string(value);
  std::string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string Bytes(double bytes) {
  static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  int unit = 0;
  // Scaling stops at TiB, so larger values show as many TiB; 1536 gives "1.5 KiB", and values
  // below 1024 show with no decimals.
  while (std::fabs(bytes) >= 1024 && unit < 4) {
    bytes /= 1024;
    ++unit;
  }
  return Fixed(bytes, unit == 0 ? 0 : 1) + " " + units[unit];
}

std::string Duration(double seconds) {
  // 0.5 gives "500.0 ms", 90 gives "90.00 s", 300 gives "5.0 min" and 7200 gives "2.00 h".
  if (seconds < 1) return Fixed(seconds * 1000, 1) + " ms";
  if (seconds < 120) return Fixed(seconds, 2) + " s";
  if (seconds < 7200) return Fixed(seconds / 60, 1) + " min";
  return Fixed(seconds / 3600, 2) + " h";
}

// ---- options --------------------------------------------------------------------------------

TOptions::TOptions(int argc, char** argv, const std::vector<std::string>& valued,
                   const std::vector<std::string>& flags) {
  // A linear search over short option lists.
  auto listed = [](const std::vector<std::string>& list, const std::string& name) {
    for (const auto& item : list)
      if (item == name) return true;
    return false;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Only the "--name" form is accepted; "--name=value" is looked up as the option "name=value"
    // and rejected.
    if (!arg.starts_with("--")) throw std::invalid_argument("unexpected argument " + arg);
    const std::string name = arg.substr(2);
    // Flags are checked first, so a name in both lists counts as a flag; a repeated valued option
    // keeps its last value.
    if (listed(flags, name)) {
      flags_.push_back(name);
    } else if (listed(valued, name)) {
      if (i + 1 >= argc) throw std::invalid_argument(arg + " needs a value");
      // The next argument is always taken as the value, even when it starts with "--".
      values_[name] = argv[++i];
    } else {
      throw std::invalid_argument("unknown option " + arg);
    }
  }
}

bool TOptions::Flag(const std::string& name) const {
  for (const auto& flag : flags_)
    if (flag == name) return true;
  return false;
}

std::string TOptions::Value(const std::string& name, const std::string& fallback) const {
  const auto it = values_.find(name);
  return it == values_.end() ? fallback : it->second;
}

// Rejects trailing text, negatives and NaN, which fails value >= 0; "1e3" is accepted as 1000.
double TOptions::Number(const std::string& name, double fallback) const {
  const auto it = values_.find(name);
  if (it == values_.end()) return fallback;
  double value = 0;
  const auto [end, error] = std::from_chars(it->second.data(), it->second.data() + it->second.size(), value);
  if (error != std::errc() || end != it->second.data() + it->second.size() || !(value >= 0))
    throw std::invalid_argument("--" + name + " needs a non-negative number, not " + it->second);
  return value;
}

namespace {

// Loops over partial writes and retries on EINTR.
void WriteAll(int fd, const unsigned char* data, std::size_t size, const std::string& path) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::system_error(errno, std::generic_category(), "write " + path);
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

}  // namespace

void WriteTree(const TTreePlan& plan, const std::string& root, std::uint64_t seed, std::size_t poolSize) {
  // The pool's content depends on the seed alone, so every plan written with one seed draws from
  // the same bytes.
  TRandom random(seed ^ 0x5A5A5A5A5A5A5A5Aull);
  std::vector<unsigned char> pool(poolSize);
  // The pool is filled 8 bytes at a time; any tail shorter than 8 bytes keeps the vector's zero
  // fill.
  for (std::size_t i = 0; i + 8 <= poolSize; i += 8) {
    const std::uint64_t value = random.Next();
    std::memcpy(pool.data() + i, &value, 8);
  }
  // Plan folders list parents first, so the non-recursive create_directory suffices; paths are
  // joined by plain concatenation, so root must end with "/".
  fs::create_directories(root);
  for (const auto& folder : plan.folders) fs::create_directory(root + folder);
  for (std::size_t i = 0; i < plan.files.size(); ++i) {
    const std::string path = root + plan.files[i];
    // O_EXCL makes creation fail on an existing file, so writing into a root that already holds
    // the tree throws.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "create " + path);
    unsigned char header[16];
    // The header holds the file's index and the seed in native byte order; the index makes every
    // file differ even when their pool slices coincide.
    const std::uint64_t words[2] = {i, seed};
    std::memcpy(header, words, sizeof header);
    const std::size_t size = plan.sizes[i];
    // Files under 16 bytes get only a prefix of the header; a 1024-byte file gets 16 header bytes
    // and then 1008 pool bytes.
    const std::size_t head = std::min(size, sizeof header);
    WriteAll(fd, header, head, path);
    if (size > head) {
      const std::size_t rest = size - head;
      if (rest > poolSize) throw std::invalid_argument("file larger than the content pool: " + path);
      // Offsets are drawn from 0 to poolSize - rest, keeping the slice inside the pool; one value
      // is drawn per file with rest > 0, so the file order fixes each file's content.
      WriteAll(fd, pool.data() + random.Below(poolSize - rest + 1), rest, path);
    }
    ::close(fd);
  }
}

void TBest::Add(double seconds) {
  // The first Add sets best outright, ignoring the initial 0.
  best = runs.empty() ? seconds : std::min(best, seconds);
  runs.push_back(seconds);
}

std::string TBest::Text() const {
  // With no runs this shows Duration(0), "0.0 ms".
  if (runs.size() < 2) return Duration(best);
  std::string text = Duration(best) + " (best of";
  // Runs of 2.1 and 1.9 seconds give "1.90 s (best of 2.10 s, 1.90 s)".
  for (std::size_t i = 0; i < runs.size(); ++i) text += (i ? ", " : " ") + Duration(runs[i]);
  return text + ")";
}

std::string Target(double value, double target) {
  // Met when value <= target; a NaN ratio compares false and shows MISSED.
  return "(target <= " + Fixed(target, 1) + (value <= target ? ", met)" : ", MISSED)");
}

}  // namespace orvel::bench
