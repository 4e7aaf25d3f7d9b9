/*
 * Finds pkexec and the update starter, and launches the starter without making this process its
 * parent. StartInstaller forks an intermediate that forks the starter, waits for it and exits with
 * its status. The exec's errno comes back through a close-on-exec pipe, so the caller's read ends
 * either with an error number or with end of file once the exec succeeded. Only on failure is the
 * intermediate reaped here; otherwise its id is returned.
 */
#include "update/InstallerLaunch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "update/UpdateError.h"

extern char** environ;

namespace orvel {
namespace {

constexpr const char* DefaultSearchPath = "/usr/local/bin:/usr/bin:/bin";

[[noreturn]] void Throw(const std::string& what, int error) {
  throw TUpdateError(what + ": " + std::strerror(error));
}

// Runs in the forked children: only async-signal-safe calls from here on.
[[noreturn]] void ExecStarter(char* const* argv, int reportFd) {
  // Ignored signals and the signal mask survive execve, so both are reset to the defaults before
  // the starter runs.
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  for (const int number : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) ::sigaction(number, &standard, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(argv[0], argv, environ);
  const int error = errno;
  [[maybe_unused]] const ssize_t written = ::write(reportFd, &error, sizeof error);
  ::_exit(127);
}

}  // namespace

std::string FindElevationTool() {
  const char* path = std::getenv("PATH");
  std::string_view folders = path ? path : DefaultSearchPath;
  while (true) {
    const std::size_t end = folders.find(':');
    const std::string_view folder = folders.substr(0, end);
    // An empty entry means the current folder, which is no place to look for a root tool.
    if (!folder.empty() && folder.front() == '/') {
      const std::string candidate = std::string(folder) + "/pkexec";
      struct stat facts {};
      // Only a regular file this process may execute is taken, and the first such folder in PATH
      // order wins.
      if (::stat(candidate.c_str(), &facts) == 0 && S_ISREG(facts.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    if (end == std::string_view::npos) break;
    folders.remove_prefix(end + 1);
  }
  return {};
}

std::string FindInstallerStarter() {
  std::string self(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size());
  // readlink adds no terminating zero and truncates silently, so a result filling the whole buffer
  // counts as failure and the empty name is returned.
  if (length <= 0 || static_cast<std::size_t>(length) >= self.size()) return {};
  self.resize(static_cast<std::size_t>(length));
  // For example "/opt/orvel/orvel" gives "/opt/orvel/OrvelUpdateStarter".
  return self.substr(0, self.find_last_of('/') + 1) + "OrvelUpdateStarter";
}

int StartInstaller(const std::string& fileName, const std::string& sha256, const std::string& elevationTool,
                   const std::string& starter) {
  // The downloaded file stays as it is (not executable): only the starter's checked copy runs.
  std::vector<std::string> args;
  if (!elevationTool.empty()) args.push_back(elevationTool);
  args.push_back(starter);
  args.push_back(fileName);
  args.push_back(sha256);
  std::vector<char*> argv;
  // argv points into args and is built before fork, so the children need no allocation; args must
  // outlive both.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // The exec's errno comes back through this pipe; a successful exec closes it.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) Throw("Cannot start " + fileName, errno);
  const pid_t intermediate = ::fork();
  if (intermediate < 0) {
    const int error = errno;
    ::close(report[0]);
    ::close(report[1]);
    Throw("Cannot start " + fileName, error);
  }
  if (intermediate == 0) {
    ::close(report[0]);
    const pid_t installer = ::fork();
    // The starter's copy of the write end closes on exec, and the intermediate closes its own
    // below; only then does the caller's read see end of file.
    if (installer == 0) ExecStarter(argv.data(), report[1]);
    if (installer < 0) {
      const int error = errno;
      [[maybe_unused]] const ssize_t written = ::write(report[1], &error, sizeof error);
      ::_exit(127);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(installer, &status, 0) < 0 && errno == EINTR) {
    }
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  }
  ::close(report[1]);
  int error = 0;
  ssize_t got;
  while ((got = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  // A full int means an exec or the inner fork failed; end of file means the starter is running.
  if (got == static_cast<ssize_t>(sizeof error)) {
    int status = 0;
    while (::waitpid(intermediate, &status, 0) < 0 && errno == EINTR) {
    }
    // args.front() names the program that failed to start: the elevation tool when one is given,
    // else the starter.
    Throw("Cannot start " + args.front(), error);
  }
  return static_cast<int>(intermediate);
}

int StartInstaller(const std::string& fileName, const std::string& sha256) {
  return StartInstaller(fileName, sha256, FindElevationTool(), FindInstallerStarter());
}

}  // namespace orvel
