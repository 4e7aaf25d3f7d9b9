/*
 * Reads running processes from /proc and starts or kills them. ListProcesses walks the numeric
 * /proc entries, and ReadProcess fills a TProcess from each entry's status, cmdline and exe link.
 * FindProcess returns the first process whose Module matches. StartProcess resolves the program
 * with FindOnPath and then spawns it with a cleared signal mask and default signal actions, and,
 * when hidden, in its own session with no terminal I/O.
 */
#include "platform/Processes.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

extern char** environ;

namespace orvel::platform {
namespace {

std::string ReadLink(const std::string& path) {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (length < 0) return {};
    // readlink neither terminates nor reports truncation, so a result that fills the buffer may be
    // cut; the buffer doubles from 256 to 512 and so on until it does not fill.
    if (static_cast<std::size_t>(length) < buffer.size()) return buffer.substr(0, static_cast<std::size_t>(length));
    buffer.resize(buffer.size() * 2);
  }
}

std::string ReadWhole(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  // A file that cannot be opened yields an empty string.
  return std::string(std::istreambuf_iterator<char>(file), {});
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The executable of a process. The kernel marks a replaced or removed file with " (deleted)".
std::string ExecutableOf(int pid) {
  std::string path = ReadLink("/proc/" + std::to_string(pid) + "/exe");
  constexpr std::string_view Deleted = " (deleted)";
  // Stripping the marker leaves the path where the executable was.
  if (path.ends_with(Deleted)) path.resize(path.size() - Deleted.size());
  return path;
}

bool ReadProcess(int pid, TProcess& process) {
  const std::string folder = "/proc/" + std::to_string(pid) + "/";
  const std::string status = ReadWhole(folder + "status");
  // The process has ended or cannot be read, so the output is left untouched.
  if (status.empty()) return false;
  process = {};
  process.PID = pid;
  std::istringstream lines(status);
  std::string line;
  std::string name;
  while (std::getline(lines, line)) {
    // A zombie has ended; only its exit status is left for its parent to collect.
    if (line.starts_with("State:") && line.find('Z') != std::string::npos) return false;
    if (line.starts_with("Name:")) name = line.substr(line.find_first_not_of(" \t", 5));
    else if (line.starts_with("PPid:")) process.ParentPID = std::atoi(line.c_str() + 5);
    else if (line.starts_with("Threads:")) process.Threads = std::atoi(line.c_str() + 8);
  }
  std::string command = ReadWhole(folder + "cmdline");
  while (!command.empty() && command.back() == '\0') command.pop_back();
  const std::string firstArgument = command.substr(0, command.find('\0'));
  for (char& c : command)
    if (c == '\0') c = ' ';
  process.Command = command;
  process.FileName = ExecutableOf(pid);
  // Another user's process hides its executable; its first argument names it, else the
  // kernel's short name (at most 15 characters) does.
  if (!process.FileName.empty()) process.Module = BaseName(process.FileName);
  else if (!firstArgument.empty()) process.Module = BaseName(firstArgument);
  else process.Module = name;
  return true;
}

}  // namespace

std::vector<TProcess> ListProcesses() {
  std::vector<TProcess> processes;
  std::error_code error;
  // If /proc cannot be opened the error_code overload yields no entries, and the result is an
  // empty list.
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    // Only all-digit names are processes, which skips entries such as "self".
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    TProcess process;
    // A process that ends between listing and reading is left out.
    if (ReadProcess(std::atoi(name.c_str()), process)) processes.push_back(std::move(process));
  }
  return processes;
}

bool FindProcess(const std::string& module, TProcess& found) {
  // Each call lists anew; the first match in /proc order wins.
  for (TProcess& process : ListProcesses()) {
    if (process.Module != module) continue;
    found = std::move(process);
    return true;
  }
  return false;
}

// This returns the parent's executable path, not its short name.
std::string GetParentProcessName() { return ExecutableOf(static_cast<int>(::getppid())); }

bool KillProcess(const TProcess& process) {
  if (process.PID <= 0) return false;  // 0 and -1 would signal whole groups
  return ::kill(process.PID, SIGKILL) == 0;
}

// The check uses the effective user ID, so a set-user-ID root program also counts.
bool IsUserAnAdmin() { return ::geteuid() == 0; }

std::string FindOnPath(const std::string& program) {
  // A name with a slash is returned unchecked.
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::istringstream folders(path && *path ? path : "/usr/local/bin:/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    // Empty PATH components are skipped, so the current folder is never searched.
    if (folder.empty()) continue;
    const std::string candidate = folder + "/" + program;
    struct stat info {};
    // stat follows links; the target must be a regular file that this user may execute.
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return {};
}

bool StartProcess(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& workingFolder, bool hidden) {
  const std::string executable = FindOnPath(program);
  if (executable.empty()) return false;
  std::vector<char*> argv;
  // argv[0] is the name as given, not the resolved path; posix_spawn does not write through these
  // pointers.
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  if (!workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (hidden) {
    // stdin is opened read-only and stdout and stderr write-only on /dev/null; setsid then puts
    // the child in a new session, away from our terminal.
    for (int fd = 0; fd <= 2; ++fd) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    flags |= POSIX_SPAWN_SETSID;
  }
  // An empty mask keeps signals blocked here from staying blocked in the child.
  sigset_t none;
  sigemptyset(&none);
  // Ignored signals would stay ignored in the new program.
  sigset_t reset;
  sigemptyset(&reset);
  for (const int signal : {SIGPIPE, SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGCHLD}) sigaddset(&reset, signal);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &reset);
  posix_spawnattr_setflags(&attributes, flags);
  pid_t pid = 0;
  // The path is already resolved, so posix_spawn is used instead of posix_spawnp; it returns an
  // error number rather than setting errno.
  const int result = ::posix_spawn(&pid, executable.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return result == 0;
}

}  // namespace orvel::platform
