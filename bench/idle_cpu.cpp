// orvel_bench_idle_cpu: how much of one core an idle OrvelSync uses. Starts a private Xvfb
// display, starts OrvelSync on it with a throwaway home (no rules: what a new user has), lets it
// settle, then measures its processor time over a window (60 s by default) from /proc. The
// display server, measured over the same window, is the reference printed beside it.
//
//   orvel_bench_idle_cpu [--seconds N] [--program PATH]
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// This is the threshold in percent of one core. The app's share must stay below it for the report
// to print "met".
constexpr double kTargetPercent = 0.5;

// utime + stime of a process (all its threads), in seconds.
double CpuSeconds(pid_t pid) {
  // Reads the whole stat file. If the process is gone, the text is empty, no ')' is found and the
  // function returns -1.
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The command name in parentheses can itself hold spaces or ')', so parsing starts after the
  // last ')'.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  // Skipping ") " makes the first token field 3 (state), which is why index starts at 3. Fields 14
  // and 15 are utime and stime in clock ticks, as proc(5) describes.
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int index = 3; fields >> field; ++index) {
    if (index == 14) utime = std::stoull(field);
    if (index == 15) {
      stime = std::stoull(field);
      break;
    }
  }
  // Converts ticks to seconds. For example, 250 ticks at 100 ticks per second is 2.5 s.
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The parent returns the child's pid, or -1 if fork failed. The child sets the extra environment,
// clears close-on-exec on keepFd so that descriptor survives exec, and sends stdin and stdout to
// /dev/null while keeping stderr. If exec fails, it reports and leaves with _exit(127), which
// skips the parent's exit handlers.
pid_t Spawn(const std::vector<std::string>& arguments, const std::vector<std::pair<std::string, std::string>>& env,
            int keepFd = -1) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
  if (keepFd >= 0) fcntl(keepFd, F_SETFD, 0);
  const int null = open("/dev/null", O_RDWR);
  dup2(null, STDIN_FILENO);
  dup2(null, STDOUT_FILENO);
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  std::perror(argv[0]);
  _exit(127);
}

// waitpid with WNOHANG returns 0 while the child runs. Once the child has ended, the call reaps it
// and returns its pid, so a false result also collects the zombie.
bool Alive(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == 0; }

void Stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  // Waits up to 100 × 100 ms = 10 s for SIGTERM to work. After that, SIGKILL and a blocking
  // waitpid make sure the child is gone and reaped.
  for (int i = 0; i < 100 && Alive(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (Alive(pid)) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 60;
  // By default the program is looked up two levels above this executable's directory, under
  // shell/OrvelSync.
  std::string program = (fs::canonical("/proc/self/exe").parent_path().parent_path() / "shell/OrvelSync").string();
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    // atoi returns 0 for text that is not a number, and the seconds <= 0 check below catches that.
    if (argument == "--seconds" && i + 1 < argc)
      seconds = std::atoi(argv[++i]);
    else if (argument == "--program" && i + 1 < argc)
      program = argv[++i];
    else {
      std::fprintf(stderr, "usage: %s [--seconds N] [--program PATH]\n", argv[0]);
      return 2;
    }
  }
  if (seconds <= 0 || !fs::exists(program)) {
    std::fprintf(stderr, "no program at %s (build the target OrvelSync) or bad --seconds\n", program.c_str());
    return 2;
  }

  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/orvel-bench-XXXXXX";
  // mkdtemp replaces the XXXXXX in place, so pattern holds the created directory's real path
  // afterwards.
  if (!mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path root = pattern;
  // The empty home and XDG folders make the app start with no settings or rules of its own.
  for (const char* folder : {"home", "home/.config", "home/.local/share", "home/.local/state", "home/.cache", "run", "tmp"})
    fs::create_directories(root / folder);
  // owner_all is mode 0700, the owner-only access the XDG base directory spec requires for
  // XDG_RUNTIME_DIR.
  fs::permissions(root / "run", fs::perms::owner_all);

  // Xvfb picks a free display and writes its number to the pipe.
  int displayPipe[2];
  // O_CLOEXEC keeps both pipe ends out of every exec'd child. Spawn then clears the flag only on
  // the write end it hands to Xvfb.
  if (pipe2(displayPipe, O_CLOEXEC) != 0) return 1;
  const pid_t server = Spawn({"Xvfb", "-displayfd", std::to_string(displayPipe[1]), "-screen", "0", "1280x1024x24",
                              "-nolisten", "tcp"},
                             {}, displayPipe[1]);
  // The parent closes its write end, so read returns end of file if Xvfb exits without writing a
  // number. Otherwise the loop below would block forever.
  close(displayPipe[1]);
  std::string display;
  char c;
  while (read(displayPipe[0], &c, 1) == 1 && c != '\n') display += c;
  close(displayPipe[0]);
  if (display.empty()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    Stop(server);
    return 1;
  }

  const std::string home = (root / "home").string();
  // Every XDG location and TMPDIR point into the temporary root, so the app reads and writes
  // nothing of the real user's.
  const pid_t app = Spawn({program},
                          {{"DISPLAY", ":" + display},
                           {"QT_QPA_PLATFORM", "xcb"},
                           {"HOME", home},
                           {"XDG_CONFIG_HOME", home + "/.config"},
                           {"XDG_DATA_HOME", home + "/.local/share"},
                           {"XDG_STATE_HOME", home + "/.local/state"},
                           {"XDG_CACHE_HOME", home + "/.cache"},
                           {"XDG_RUNTIME_DIR", (root / "run").string()},
                           {"TMPDIR", (root / "tmp").string()}});

  // Start-up is not idle time: let it settle first.
  std::this_thread::sleep_for(std::chrono::seconds(5));
  int result = 0;
  if (!Alive(app)) {
    std::fprintf(stderr, "OrvelSync ended during start-up\n");
    result = 1;
  } else {
    std::printf("display :%s, measuring %d s of an idle OrvelSync (%s)\n", display.c_str(), seconds, program.c_str());
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    // Both processes are sampled at the same two moments. Wall time comes from the steady clock
    // around the sleep and the sampling. For example, 0.3 s of CPU in 60 s is 0.5 %, which is not
    // below the target.
    const double app0 = CpuSeconds(app), server0 = CpuSeconds(server);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double app1 = CpuSeconds(app), server1 = CpuSeconds(server);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double appShare = 100.0 * (app1 - app0) / wall;
    const double serverShare = 100.0 * (server1 - server0) / wall;
    std::printf("OrvelSync  %.2f s of processor time in %.1f s: %.3f %% of one core (target < %.1f %%: %s)\n",
                app1 - app0, wall, appShare, kTargetPercent, appShare < kTargetPercent ? "met" : "NOT met");
    std::printf("Xvfb       %.2f s: %.3f %% of one core (reference: the display server in the same window)\n",
                server1 - server0, serverShare);
    // The ratio prints 0 when the server used no time, so no division by zero happens.
    std::printf("ratio OrvelSync / Xvfb: %.2f\n", serverShare > 0 ? appShare / serverShare : 0.0);
    std::printf("load average: ");
    std::ifstream load("/proc/loadavg");
    std::string line;
    std::getline(load, line);
    std::printf("%s\n", line.c_str());
  }
  // The app is stopped before its display server. remove_all takes an error code, so a cleanup
  // failure does not throw.
  Stop(app);
  Stop(server);
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return result;
}
