#include "windows/location/DetachedStart.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orvel::windows {

namespace {

// Closes a descriptor once, when it goes out of scope.
class Descriptor {
public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { Close(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return fd_; }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

private:
  int fd_;
};

std::string Reason(const char* what, int error) { return std::string(what) + ": " + std::strerror(error); }

// In the started program: only calls that are safe between fork and exec.
[[noreturn]] void BecomeProgram(const char* program, char* const* argv, int input, int report) {
  setsid();
  const pid_t grandchild = fork();
  if (grandchild != 0) _exit(grandchild < 0 ? 1 : 0);
  // The program gets the ordinary signal state, not this one's (Qt blocks or ignores some).
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &standard, nullptr);
  // dup2 onto itself would keep the close-on-exec flag.
  if (input == STDIN_FILENO)
    fcntl(STDIN_FILENO, F_SETFD, 0);
  else
    dup2(input, STDIN_FILENO);
  execv(program, argv);
  const int error = errno;
  [[maybe_unused]] const ssize_t written = write(report, &error, sizeof error);
  _exit(127);
}

}  // namespace

bool StartDetachedWithInput(const std::string& program, const std::vector<std::string>& arguments,
                            const std::string& input, std::string& error) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    error = Reason("cannot make a pipe", errno);
    return false;
  }
  Descriptor readEnd(ends[0]), writeEnd(ends[1]);
  // All of it goes in now, so that nothing here waits for the program to read it.
  if (fcntl(writeEnd.Get(), F_SETFL, O_NONBLOCK) != 0) {
    error = Reason("cannot prepare the pipe", errno);
    return false;
  }
  for (std::size_t done = 0; done < input.size();) {
    const ssize_t written = write(writeEnd.Get(), input.data() + done, input.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) {
      error = errno == EAGAIN ? std::string("the input is too long to hand over") : Reason("cannot fill the pipe", errno);
      return false;
    }
    done += static_cast<std::size_t>(written);
  }
  // The only writer closes now: the program reads the input and then its end.
  writeEnd.Close();

  // The started side reports a failed exec here; a successful one closes it (close-on-exec).
  if (pipe2(ends, O_CLOEXEC) != 0) {
    error = Reason("cannot make a pipe", errno);
    return false;
  }
  Descriptor reportRead(ends[0]), reportWrite(ends[1]);

  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  // Two forks: the program's parent ends at once and is reaped here, so the program belongs to
  // no one and never lingers as this process's zombie.
  const pid_t child = fork();
  if (child < 0) {
    error = Reason("cannot start a process", errno);
    return false;
  }
  if (child == 0) BecomeProgram(program.c_str(), argv.data(), readEnd.Get(), reportWrite.Get());
  readEnd.Close();
  reportWrite.Close();
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    error = "cannot start a process";
    return false;
  }
  int execError = 0;
  ssize_t got;
  while ((got = read(reportRead.Get(), &execError, sizeof execError)) < 0 && errno == EINTR) {
  }
  if (got == static_cast<ssize_t>(sizeof execError)) {
    error = Reason(("cannot run " + program).c_str(), execError);
    return false;
  }
  return true;
}

}  // namespace orvel::windows
