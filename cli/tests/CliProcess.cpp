/*
 * Starts the command-line program at ORVELSYNC_CLI as a child process for the tests and collects
 * its output and exit status. TCliProcess forks, puts stdin on /dev/null and stdout and stderr on
 * two pipes, then execs the program; ReadSome polls both pipes and appends what arrives to two
 * buffers, which WaitForLine and WaitForErrorLine search line by line, and Finish drains both
 * pipes before reaping the child. RunCliOnTerminal instead gives the child a pseudo-terminal,
 * watches its output for a prompt and types one answer. Tree and Lines turn folders and text into
 * values the tests compare.
 */
#include "cli/tests/CliProcess.h"

#include "testsupport/TempDir.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace fs = std::filesystem;

namespace orvel::cli::testing {
namespace {

// The pointers point into `storage`, which must stay alive and unchanged while the result is used;
// the trailing nullptr ends the list as execv requires.
std::vector<char*> Argv(std::vector<std::string>& storage) {
  std::vector<char*> argv;
  for (auto& argument : storage) argv.push_back(argument.data());
  argv.push_back(nullptr);
  return argv;
}

// Retries waitpid when a signal interrupts it. A normal exit gives its own code and a death by
// signal gives 128 plus the signal number, so SIGKILL (9) gives 137.
int WaitExitCode(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// In the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void ExecCli(char** argv, const char* folder, const TRunOptions& options) {
  // 126 marks a folder the child could not enter and 127 a failed exec, so the parent sees both as
  // ordinary exit codes.
  if (folder && chdir(folder) != 0) _exit(126);
  if (options.FileSizeLimit) {
    const rlimit limit{static_cast<rlim_t>(*options.FileSizeLimit), static_cast<rlim_t>(*options.FileSizeLimit)};
    // The soft and hard limits both take the option's byte count, and the limit stays in force
    // across execv.
    setrlimit(RLIMIT_FSIZE, &limit);
    signal(SIGXFSZ, SIG_IGN);  // a failed write, not a killed process
  }
  execv(argv[0], argv);
  _exit(127);
}

}  // namespace

TCliProcess::TCliProcess(const std::vector<std::string>& arguments, const TRunOptions& options) {
  // The program's path comes first, as argv[0], followed by the test's arguments.
  std::vector<std::string> storage{ORVELSYNC_CLI};
  storage.insert(storage.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv = Argv(storage);
  // Converted before fork, so the child needs no allocation before it execs.
  const std::string folder = options.WorkingFolder.string();
  int out[2], err[2];
  // O_CLOEXEC keeps the pipes out of the exec'd program; the copies dup2 makes on descriptors 1
  // and 2 do not carry that flag, so only they survive the exec.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    dup2(input, STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    ExecCli(argv.data(), folder.empty() ? nullptr : folder.c_str(), options);
  }
  // The parent closes its copies of the write ends; otherwise a read would never see end of file
  // once the child exits.
  close(input);
  close(out[1]);
  close(err[1]);
  out_ = out[0];
  err_ = err[0];
}

// A process that was never finished is killed and reaped so no zombie remains; Finish sets pid_ to
// -1 so this step is skipped.
TCliProcess::~TCliProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    WaitExitCode(pid_);
  }
  if (out_ >= 0) close(out_);
  if (err_ >= 0) close(err_);
}

bool TCliProcess::ReadSome() {
  // A side already closed stays -1 in the array, and poll ignores negative descriptors.
  pollfd waits[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
  if (out_ < 0 && err_ < 0) return false;
  // An interrupted poll counts as progress so the caller keeps looping; any other poll error ends
  // the reading.
  if (poll(waits, 2, -1) < 0) return errno == EINTR;
  int* fds[2] = {&out_, &err_};
  std::string* texts[2] = {&outText_, &errText_};
  for (int i = 0; i < 2; ++i) {
    // POLLHUP and POLLERR are read too, because only the read that returns 0 or an error closes
    // that side.
    if (*fds[i] < 0 || !(waits[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    char buffer[4096];
    const ssize_t got = read(*fds[i], buffer, sizeof buffer);
    if (got > 0) {
      texts[i]->append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      // End of file or a real read error closes this side and marks it -1; EINTR leaves it open
      // for the next round.
      close(*fds[i]);
      *fds[i] = -1;
    }
  }
  return true;
}

// The whole buffer is searched again after each read; a match needs its newline, because Lines
// drops a trailing partial line.
bool TCliProcess::WaitForLine(const std::string& text) {
  for (;;) {
    for (const auto& line : Lines(outText_))
      if (line.find(text) != std::string::npos) return true;
    if (!ReadSome()) return false;
  }
}

bool TCliProcess::WaitForErrorLine(const std::string& text) {
  for (;;) {
    for (const auto& line : Lines(errText_))
      if (line.find(text) != std::string::npos) return true;
    if (!ReadSome()) return false;
  }
}

void TCliProcess::Signal(int signal) { kill(pid_, signal); }

// Both pipes are drained before waitpid, so a child blocked on a full pipe can still finish.
TRunResult TCliProcess::Finish() {
  while (ReadSome()) {
  }
  TRunResult result;
  result.ExitCode = WaitExitCode(pid_);
  pid_ = -1;
  result.Out = outText_;
  result.Err = errText_;
  return result;
}

// The temporary process runs to its end; Finish leaves pid_ at -1, so the destructor has nothing
// to kill.
TRunResult RunCli(const std::vector<std::string>& arguments, const TRunOptions& options) {
  return TCliProcess(arguments, options).Finish();
}

TRunResult RunCliOnTerminal(const std::vector<std::string>& arguments, const std::string& prompt,
                            const std::string& answer) {
  // O_NOCTTY keeps the pseudo-terminal from becoming the test process's controlling terminal.
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) throw std::runtime_error("no pseudo-terminal");
  const std::string slaveName = ptsname(master);
  std::vector<std::string> storage{ORVELSYNC_CLI};
  storage.insert(storage.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv = Argv(storage);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // A new session lets the slave opened next become the child's controlling terminal, so the
    // program sees a terminal on all three streams and a typed Ctrl+C reaches it as SIGINT.
    setsid();
    const int slave = open(slaveName.c_str(), O_RDWR);
    if (slave < 0) _exit(126);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    dup2(slave, STDERR_FILENO);
    ExecCli(argv.data(), nullptr, {});
  }
  TRunResult result;
  bool answered = false;
  for (;;) {
    char buffer[4096];
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // EIO once the child and its terminal are gone
    result.Out.append(buffer, static_cast<std::size_t>(got));
    // The answer is typed once, on the first read that makes the prompt appear in Out; later
    // output still goes into Out.
    if (!answered && result.Out.find(prompt) != std::string::npos) {
      answered = true;
      if (write(master, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size()))
        throw std::runtime_error("cannot type on the pseudo-terminal");
    }
  }
  close(master);
  result.ExitCode = WaitExitCode(pid);
  return result;
}

// Paths are relative to root; folders get a trailing slash and empty content, so an empty folder
// still shows up in the map.
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).string();
    if (entry.is_directory())
      tree[name + "/"] = "";
    else
      tree[name] = orvel::testing::ReadFile(entry.path());
  }
  return tree;
}

// Splits at each newline and drops text after the last one, so "a\nb" gives only "a" and an empty
// string gives no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

}  // namespace orvel::cli::testing
