// Mirroring a local folder to an FTP server: the engine against rclone, both talking to the same
// pure-ftpd on 127.0.0.1 in the same run.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "bench/BenchSupport.h"
#include "engine/ftp/FtpConnection.h"
#include "engine/run/RuleRun.h"
#include "engine/service/SyncService.h"
#include "engine/tests/ftp/FtpServer.h"

using namespace orvel;
using namespace orvel::bench;
using orvel::testing::FtpServer;

namespace fs = std::filesystem;

// Passed to posix_spawnp in Capture, so rclone sees the HOME and XDG folders TWorkFolder
// redirected.
extern char** environ;

namespace {

// Fixes folder layout, file names, sizes and content, so every run builds identical trees.
constexpr std::uint64_t Seed = 20240613;
// Upper bounds for engine time divided by rclone time, checked with Target.
constexpr double TargetInitial = 1.5, TargetNoChange = 1.5;
// A 1 MiB pool is larger than MaxSize, so no planned file can exceed it and make WriteTree throw.
constexpr std::size_t PoolSize = 1 << 20;
constexpr std::uint32_t MinSize = 1024, MaxSize = 200 * 1024;

// The folders depend only on the seed and their count, so trees of different file counts share
// them and their listing counts can be compared.
TTreePlan MakePlan(std::uint64_t fileCount, std::uint64_t folderCount) {
  TTreePlan plan;
  TRandom folderRandom(Seed);
  // The first quarter of the folders (at least one) sit in the root, and each later one picks a
  // parent among those only, so nesting is at most two deep: 20 folders give 5 top and 15 nested
  // ones.
  const std::uint64_t top = std::max<std::uint64_t>(1, folderCount / 4);
  for (std::uint64_t k = 0; k < folderCount; ++k) {
    // For k >= top the first top entries already exist, so the parent index is always valid; the
    // number k keeps folder names unique.
    const std::string parent = k < top ? std::string() : plan.folders[folderRandom.Below(top)];
    plan.folders.push_back(parent + Word(folderRandom) + " " + std::to_string(k) + "/");
  }
  // A generator of its own, seeded with the file count, so file names and sizes differ between
  // trees while the folders, drawn before, stay the same.
  TRandom random(Seed ^ fileCount);
  for (std::uint64_t i = 0; i < fileCount; ++i) {
    // The root holds files too: one place among folderCount + 1.
    const auto in = random.Below(folderCount + 1);
    // Folder paths end with "/", so this yields e.g. "Notes 3/Budget_17.pdf", or just
    // "Budget_17.pdf" in the root; the index i keeps every name unique.
    std::string name = in < folderCount ? plan.folders[in] : std::string();
    name += Word(random);
    name += '_';
    name += std::to_string(i);
    name += Extension(random);
    // 1 KiB to 200 KiB, most of them small: about 50 KiB on average.
    const double u = random.Unit();
    // Cubing u skews sizes toward the small end: u = 0.5 gives 1024 + floor(203776 * 0.125) =
    // 26496 bytes, and the mean of u^3 is 1/4, about 50.7 KiB.
    const auto size = static_cast<std::uint32_t>(MinSize + std::floor((MaxSize - MinSize) * u * u * u));
    plan.AddFile(std::move(name), size);
  }
  return plan;
}

// Runs a program and returns its standard output (rclone obscure, rclone version).
std::string Capture(const std::vector<std::string>& args) {
  // Same argv scheme as RunProgram: the pointers point into args, ended by nullptr.
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  int out[2];
  // Both ends are close-on-exec; the dup2 copy on descriptor 1 is not, so the child's stdout is
  // the only end it keeps.
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  pid_t pid = 0;
  const int error = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string text;
  // The parent's write end is closed above even when the spawn failed, so read returns 0 once the
  // child exits; draining before waitpid keeps a child with a full pipe from blocking.
  if (error == 0) {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(out[0], buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(out[0]);
  // Thrown only after both pipe ends are closed, so a failed spawn leaves no descriptor open.
  if (error != 0) throw std::system_error(error, std::generic_category(), "cannot start " + args[0]);
  int status = 0;
  // Retries on EINTR only; no resource use is needed here.
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "waitpid");
  // stderr stays inherited, so rclone's own message shows; after success the trailing CR and LF
  // are stripped, so an obscured password passes as one clean argument.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(args[0] + " failed");
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Only one trailing slash is removed.
std::string NoSlash(const std::string& path) { return path.ends_with('/') ? path.substr(0, path.size() - 1) : path; }

// Times and counts of one engine run: the copy, error and warning counts and success come from the
// log listener, the FTP counts from the client.
struct TEngineRun {
  double seconds = 0;
  std::int64_t commands = 0, listings = 0, downloads = 0;
  std::uint64_t copies = 0, errors = 0, warnings = 0;
  bool success = false;
  std::string problem;
};

// One rule over the local tree and an FTP folder, in a service of its own.
class TEngineRule {
public:
  // The service keeps its data and cache under dir; RunTree removes both before each repeat, so
  // every initial run starts with no hash cache.
  TEngineRule(const std::string& dir, const std::string& source, const std::string& ftpText)
      : service_(TSyncService::Folders{dir + "/data", dir + "/cache"}) {
    service_.SetMaxLogSize(512);
    // The listener holds this, so the TEngineRule must stay in place while the service can call
    // it.
    service_.SetLogListener([this](const TLog& log) {
      if (log.Title == "File Copy") ++run_.copies;
      if (log.Title == "Sync Success!") run_.success = true;
      if (log.Mode == TLogMode::Error || log.Mode == TLogMode::Warning) {
        // Picks the counter by mode; only the first problem's title and text are kept.
        ++(log.Mode == TLogMode::Error ? run_.errors : run_.warnings);
        if (run_.problem.empty()) run_.problem = log.Title + ": " + log.Text;
      }
    });
    TSyncItem rule;
    rule.Name = "FTP mirror";
    // The local folder is added first and the FTP folder second, which is why Run reads
    // Locations[1].
    rule.AddLocation(source, TFolderType::Directory, {TLocationMakeOption::CreateItems});
    rule.AddLocation(ftpText, TFolderType::FTP, {TLocationMakeOption::CreateItems});
    service_.AddRule(rule);
  }

  TEngineRun Run() {
    // Reset so a second Run on the same rule reports only its own counts; the listener fills run_
    // during Syncronise.
    run_ = {};
    TSyncItem& rule = service_.Rules().front();
    // sync(2) runs before the timer starts, so dirty pages of earlier steps are not written during
    // the timed run.
    FlushAll();
    const auto start = Clock::now();
    TRuleRun(service_).Syncronise(rule);
    run_.seconds = SecondsSince(start);
    // The counts start at each connect and survive the disconnect at the end of the run.
    const auto& ftp = rule.Locations[1].FTP;
    // Throws if the FTP location holds no connection after the run.
    if (!ftp) throw std::runtime_error("the FTP location has no connection");
    run_.commands = ftp->Client.CommandCount();
    run_.listings = ftp->Client.ListingCount();
    run_.downloads = ftp->Client.DownloadCount();
    return run_;
  }

private:
  TSyncService service_;
  TEngineRun run_;
};

// Only prints a warning; the benchmark goes on and reports the timing anyway.
void CheckRun(const TEngineRun& run, const char* what, std::uint64_t expectedCopies) {
  if (!run.success || run.errors != 0 || run.warnings != 0 || run.copies != expectedCopies)
    std::cout << "    WARNING: " << what << " logged " << run.copies << " copies (expected " << expectedCopies
              << "), " << run.errors << " errors, " << run.warnings << " warnings, success " << run.success
              << "; first problem: " << run.problem << "\n";
}

// Compares file count and total bytes only, not content or folder count.
void CheckCopy(const std::string& what, const std::string& path, std::uint64_t files, std::uint64_t bytes) {
  const TTreeSize size = MeasureTree(path);
  if (size.files != files || size.bytes != bytes)
    std::cout << "    WARNING: " << what << " holds " << Grouped(size.files) << " files, " << Grouped(size.bytes)
              << " bytes; the source " << Grouped(files) << ", " << Grouped(bytes) << "\n";
}

struct TResult {
  std::uint64_t files = 0, folders = 0, bytes = 0;
  // One TBest per timed step, filled once per repeat.
  TBest rcloneSync, rcloneFlush, rcloneSerial, rcloneCopy, rcloneSerialCopy, initial, noChange;
  TEngineRun initialRun, noChangeRun;  // counts of the first repeat
};

// work is a reference, so the TWorkFolder must outlive the context.
struct TContext {
  const TWorkFolder& work;
  std::string rcloneConfig;
  // Whether the extra one-transfer rclone runs take place.
  int repeat = 1;
  bool serial = true;
};

// Builds one tree and times rclone and the engine against the same server; returns counts and best
// times for the summary in main.
TResult RunTree(const TContext& context, std::uint64_t fileCount, std::uint64_t folderCount) {
  const std::string id = std::to_string(fileCount) + "-files";
  const std::string dir = context.work.Path() + "/" + id;
  // The trailing slash is needed because WriteTree joins root and relative paths by concatenation;
  // NoSlash strips it for rclone and find.
  const std::string source = dir + "/src/";
  fs::create_directories(dir);

  TTreePlan plan = MakePlan(fileCount, folderCount);
  TResult result;
  result.files = plan.files.size();
  result.folders = plan.folders.size();
  result.bytes = plan.bytes;
  std::cout << "\n" << Grouped(result.files) << " files in " << result.folders << " folders (and the root), "
            << Bytes(static_cast<double>(plan.bytes)) << "; load average " << LoadAverage() << "\n";
  WriteTree(plan, source, Seed, PoolSize);
  // Reading every file warms the page cache; its time is discarded.
  RunCatAll(NoSlash(source));  // both sides read the source from the page cache

  // A server of its own per tree: its root goes with it.
  FtpServer server(FtpServer::Kind::PureFtpd);
  // The engine mirrors into "/mirror/" on the server; rclone uses other folders of the same
  // server.
  const std::string ftpText =
      BuildFtpLocationText(server.UserName(), server.Password(), "127.0.0.1", "/mirror/", server.Port());
  // rclone's --ftp-pass takes the obscured form, produced here by rclone itself.
  const std::string obscured = Capture({"rclone", "--config", context.rcloneConfig, "obscure", server.Password()});
  const std::vector<std::string> ftpOptions{"--ftp-host", "127.0.0.1", "--ftp-port", std::to_string(server.Port()),
                                            "--ftp-user", server.UserName(), "--ftp-pass", obscured};
  // The command line is the fixed config, then the step's own arguments, then the FTP connection
  // flags, then any extra flags; args is taken by value, so each call starts from its own copy.
  const auto rclone = [&](std::vector<std::string> args, const std::vector<std::string>& extra = {}) {
    args.insert(args.begin(), {"rclone", "--config", context.rcloneConfig});
    args.insert(args.end(), ftpOptions.begin(), ftpOptions.end());
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };
  // Deletes the server folder on disk and recreates it through the server, so each upload starts
  // on an empty target.
  const auto fresh = [&](const std::string& serverPath) {
    RemoveTree(server.Local(serverPath).string());
    server.MakeFolder(serverPath);
  };
  const std::string back = dir + "/back";

  // Each repeat runs the rclone upload, its flush and download, the optional one-transfer runs,
  // and then the engine's initial and no-change runs.
  for (int run = 0; run < context.repeat; ++run) {
    fresh("/rclone-mirror");
    FlushAll();
    // ":ftp:" is an on-the-fly remote built from the --ftp-* flags, so no rclone config entry is
    // needed.
    result.rcloneSync.Add(RunProgram(rclone({"sync", NoSlash(source), ":ftp:/rclone-mirror"})));
    // The engine flushes its local location's file system at the end of a run, and on loopback
    // that is the disk the server has just written to.
    result.rcloneFlush.Add(RunProgram({"sync", "-f", server.Local("/rclone-mirror").string()}));
    // Content checks run only on the first repeat; later repeats are timed only.
    if (run == 0) CheckCopy("the rclone mirror", server.Local("/rclone-mirror").string(), result.files, result.bytes);

    // back is removed first, so the copy downloads every file.
    RemoveTree(back);
    FlushAll();
    result.rcloneCopy.Add(RunProgram(rclone({"copy", ":ftp:/rclone-mirror", back})));
    if (run == 0) CheckCopy("the rclone download", back, result.files, result.bytes);
    RemoveTree(back);

    // The one-transfer download reuses the mirror before the one-transfer upload goes to a
    // separate folder, which is removed afterwards.
    if (context.serial) {
      FlushAll();
      result.rcloneSerialCopy.Add(
          RunProgram(rclone({"copy", ":ftp:/rclone-mirror", back}, {"--transfers", "1", "--checkers", "1"})));
      RemoveTree(back);
      fresh("/rclone-serial");
      FlushAll();
      result.rcloneSerial.Add(RunProgram(
          rclone({"sync", NoSlash(source), ":ftp:/rclone-serial"}, {"--transfers", "1", "--checkers", "1"})));
      RemoveTree(server.Local("/rclone-serial").string());
    }

    // The engine gets an empty server folder and no data or cache, so its initial run must copy
    // every file.
    fresh("/mirror");
    RemoveTree(dir + "/data");
    RemoveTree(dir + "/cache");
    TEngineRule rule(dir, source, ftpText);
    const TEngineRun initial = rule.Run();
    CheckRun(initial, "the initial sync", result.files);
    if (run == 0) CheckCopy("the engine's mirror", server.Local("/mirror").string(), result.files, result.bytes);
    // Run again on the same rule, keeping its cache, with nothing changed, so zero copies are
    // expected.
    const TEngineRun noChange = rule.Run();
    CheckRun(noChange, "the no-change re-run", 0);
    result.initial.Add(initial.seconds);
    result.noChange.Add(noChange.seconds);
    // Counts come from the first repeat only; times from every repeat.
    if (run == 0) {
      result.initialRun = initial;
      result.noChangeRun = noChange;
    }
  }

  // Commands per file with one decimal: 3500 commands over 1000 files give "3.5".
  const auto perFile = [&](std::int64_t commands) {
    return Fixed(static_cast<double>(commands) / static_cast<double>(result.files), 1);
  };
  std::cout << "  rclone sync (upload)         " << result.rcloneSync.Text() << "; + sync -f of the server's disk "
            << result.rcloneFlush.Text() << "\n";
  if (context.serial)
    std::cout << "  rclone sync, 1 transfer      " << result.rcloneSerial.Text()
              << " (--transfers 1 --checkers 1, for comparison)\n";
  std::cout << "  rclone copy back (download)  " << result.rcloneCopy.Text() << "\n";
  if (context.serial) std::cout << "  rclone copy back, 1 transfer " << result.rcloneSerialCopy.Text() << "\n";
  std::cout << "  engine initial sync          " << result.initial.Text() << "; " << Grouped(result.initialRun.commands)
            << " FTP commands (" << perFile(result.initialRun.commands) << " a file), "
            << result.initialRun.listings << " listings\n";
  std::cout << "  engine no-change re-run      " << result.noChange.Text() << "; "
            << Grouped(result.noChangeRun.commands) << " FTP commands (" << perFile(result.noChangeRun.commands)
            << " a file), " << result.noChangeRun.listings << " listings, " << result.noChangeRun.downloads
            << " downloads (RETR) " << (result.noChangeRun.downloads == 0 ? "(target 0, met)" : "(target 0, MISSED)")
            << "\n";
  // Ratios use best times: the initial run against the upload, the no-change run against the full
  // download.
  const double initialRatio = result.initial.best / result.rcloneSync.best;
  const double noChangeRatio = result.noChange.best / result.rcloneCopy.best;
  std::cout << "    initial / rclone sync         = " << Fixed(initialRatio, 2) << " " << Target(initialRatio, TargetInitial)
            << "; / (rclone sync + sync -f) = "
            << Fixed(result.initial.best / (result.rcloneSync.best + result.rcloneFlush.best), 2);
  if (context.serial) std::cout << "; / rclone 1 transfer = " << Fixed(result.initial.best / result.rcloneSerial.best, 2);
  std::cout << "\n    no-change / rclone copy back  = " << Fixed(noChangeRatio, 2) << " "
            << Target(noChangeRatio, TargetNoChange);
  if (context.serial)
    std::cout << "; / rclone 1 transfer = " << Fixed(result.noChange.best / result.rcloneSerialCopy.best, 2);
  std::cout << "\n";
  // The root is listed too, hence folders + 1.
  std::cout << "    listings of the no-change run: " << result.noChangeRun.listings << " for "
            << result.folders + 1 << " folders (root included) and " << Grouped(result.files) << " files\n";
  // Removes the source and the engine's data and cache; the server, and its root, go when it
  // leaves scope at return.
  RemoveTree(dir);
  return result;
}

void Usage() {
  std::cout << "orvel_bench_ftp_mirror [--files N] [--small-files N] [--folders N] [--repeat N] [--no-serial] [--keep]\n"
               "  --files N: files of the main tree (default 1000, about 50 MiB)\n"
               "  --small-files N: files of the second tree in the same folders (default 250; 0 skips it)\n"
               "  --folders N: folders of both trees (default 20)\n"
               "  --repeat N: run every timed step N times and keep the fastest (default 1)\n"
               "  --no-serial: skip the extra rclone runs with one transfer at a time\n"
               "  --keep: keep the work folder\n"
               "Starts pure-ftpd on 127.0.0.1 (needs root) and runs rclone.\n";
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // "help" is a flag, so "--help" is accepted; anything unknown throws and ends in the catch
    // with exit code 1.
    const TOptions options(argc, argv, {"files", "small-files", "folders", "repeat"}, {"no-serial", "keep", "help"});
    if (options.Flag("help")) {
      Usage();
      return 0;
    }
    const auto count = [&](const char* name, double fallback) {
      // Number already rejects negatives; llround rounds to the nearest integer, so "--files 1e3"
      // gives 1000.
      return static_cast<std::uint64_t>(std::llround(options.Number(name, fallback)));
    };
    const std::uint64_t files = count("files", 1000), smallFiles = count("small-files", 250);
    const std::uint64_t folders = count("folders", 20);
    // The cast truncates, so "--repeat 0.5" becomes 0 and is rejected on the next line.
    const int repeat = static_cast<int>(options.Number("repeat", 1));
    // small-files may be 0, which skips the second tree.
    if (files < 1 || folders < 1 || repeat < 1) throw std::invalid_argument("--files, --folders and --repeat take 1 or more");
    // A non-empty reason means pure-ftpd cannot run here, and the benchmark stops before making
    // any folder.
    if (const std::string why = FtpServer::Unavailable(FtpServer::Kind::PureFtpd); !why.empty())
      throw std::runtime_error(why);

    // HOME, XDG_* and TMPDIR point into the work folder from here on; without a session bus the
    // FTP password goes to a file there, never to the user's keyring.
    TWorkFolder work(options.Flag("keep"));
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");

    // /dev/null as the rclone config means no user config is read; every remote setting comes from
    // flags.
    TContext context{work, "/dev/null", repeat, !options.Flag("no-serial")};
    std::string version;
    // Any failure to run "rclone version", whether missing or a non-zero exit, is reported as
    // rclone missing.
    try {
      version = Capture({"rclone", "--config", context.rcloneConfig, "version"});
    } catch (const std::exception&) {
      throw std::runtime_error("rclone is missing (scripts/setup installs it)");
    }
    // Only the first line of the version text is printed.
    version = version.substr(0, version.find('\n'));
    std::cout << "FTP mirror benchmark; work folder " << work.Path() << " (" << FileSystemName(work.Path())
              << "), pure-ftpd on 127.0.0.1, " << version << ", seed " << Seed << ", best of " << repeat << "\n"
              << "The engine runs one rule (local folder + FTP folder) over one connection; rclone runs with its\n"
              << "defaults (4 transfers, 8 checkers). Every timed step starts after sync(2) with the source in\n"
              << "the page cache. The no-change run finds every server file in its hash cache and downloads\n"
              << "nothing; its reference, a download of the whole folder, is what comparing by content cost\n"
              << "without the cache.\n";

    // The main tree; the small tree below uses the same folders, so their listing counts compare
    // directly.
    const TResult big = RunTree(context, files, folders);
    // The comparison line is printed only when a second tree was run.
    if (smallFiles > 0) {
      const TResult small = RunTree(context, smallFiles, folders);
      // Up to 2 more listings for the big tree than for the small one still counts as growing with
      // folders, not files.
      std::cout << "\nListings of the no-change run, same " << folders << " folders: " << Grouped(big.files)
                << " files -> " << big.noChangeRun.listings << ", " << Grouped(small.files) << " files -> "
                << small.noChangeRun.listings << " (initial runs: " << big.initialRun.listings << ", "
                << small.initialRun.listings << "); "
                << (big.noChangeRun.listings <= small.noChangeRun.listings + 2 ? "grows with folders, not files"
                                                                               : "GROWS WITH FILES")
                << "\n";
    }
    return 0;
  } catch (const std::exception& e) {
    // Every failure, including bad options, prints the message with the program name and returns
    // exit code 1.
    std::cerr << "orvel_bench_ftp_mirror: " << e.what() << "\n";
    return 1;
  }
}
