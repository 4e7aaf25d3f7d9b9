/*
 * Builds fake installations in the test's home and system root, runs programs as child processes
 * and records what an uninstaller run would start. InstallForUser and InstallForAllUsers create
 * the folders, desktop entries and record the uninstaller looks for, and they take their locations
 * from HOME, XDG_DATA_HOME, XDG_CONFIG_HOME and ORVEL_SYSTEM_ROOT, so those variables must be set
 * before the call. RunProgram forks and execs a program on a pipe or a pseudo-terminal and
 * collects its output and exit code. RecordingEnvironment instead replaces a run's starts, exits,
 * sleeps and messages with callbacks that write into the caller's vectors.
 */
#include "uninstaller/tests/UninstallFixture.h"

#include "platform/InstallationRecord.h"
#include "testsupport/TempDir.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace orvel::testing {

namespace fs = std::filesystem;

// HOME is read on every call, so a change made with setenv takes effect at once.
fs::path Home() { return std::getenv("HOME"); }

// lstat does not follow links: a link counts as existing even when its target is gone, which lets
// tests check that a link itself was removed.
bool Exists(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// rfind(prefix, 0) == 0 is a starts-with test on each entry name directly in $TMPDIR; subfolders
// are not searched.
std::vector<fs::path> TempCopyFolders() {
  std::vector<fs::path> folders;
  for (const fs::directory_entry& entry : fs::directory_iterator(std::getenv("TMPDIR")))
    if (entry.path().filename().string().rfind(TempFolderPrefix, 0) == 0) folders.push_back(entry.path());
  return folders;
}

// The record path is computed with the all-users flag, so ORVEL_SYSTEM_ROOT must already be set to
// the root used here.
TFakeInstall InstallForAllUsers(const std::string& uninstaller) {
  const fs::path root = std::getenv("ORVEL_SYSTEM_ROOT");
  TFakeInstall install;
  install.InstallFolder = root / "opt/Orvel Sync";
  fs::create_directories(install.InstallFolder);
  WriteFile(install.InstallFolder / "OrvelSync", "program");
  fs::copy_file(uninstaller, install.InstallFolder / UninstallerExecutable);
  // Mode 0755 lets the copied uninstaller be executed and the folders above it be entered.
  for (const fs::path& path : {root, root / "opt", install.InstallFolder, install.InstallFolder / UninstallerExecutable})
    ::chmod(path.c_str(), 0755);
  install.Entries.push_back(root / "usr/local/share/applications/Orvel Sync.desktop");
  fs::create_directories(install.Entries.back().parent_path());
  WriteFile(install.Entries.back(), "[Desktop Entry]\nName=Orvel Sync\n");
  install.RecordFile = platform::InstallationRecordFile("Orvel Sync", true);
  WriteRecord(install.RecordFile, install.InstallFolder.string());
  return install;
}

void WriteRecord(const fs::path& recordFile, const std::string& installLocation) {
  fs::create_directories(recordFile.parent_path());
  // Every record written here carries version 0.1.0.0.
  WriteFile(recordFile, "[Uninstall]\nInstallLocation=" + installLocation + "\nDisplayVersion=0.1.0.0\n");
}

TFakeInstall InstallForUser(const fs::path& installFolder) {
  TFakeInstall install;
  // An empty argument selects the default folder below the home folder.
  install.InstallFolder = installFolder.empty() ? Home() / ".local/opt/Orvel Sync" : installFolder;
  const fs::path data = std::getenv("XDG_DATA_HOME");
  const fs::path config = std::getenv("XDG_CONFIG_HOME");
  fs::create_directories(install.InstallFolder / "resources");
  WriteFile(install.InstallFolder / "OrvelSync", "program");
  WriteFile(install.InstallFolder / "resources/OrvelSync.svg", "<svg/>");
  // The data folder gets a subfolder and a file, so its removal has to be recursive.
  install.DataFolder = config / "Velmor Software/Sync Service";
  fs::create_directories(install.DataFolder / "Rules");
  WriteFile(install.DataFolder / "configuration.ini", "[Settings]\n");
  // Entries are appended in this order (applications, Desktop, autostart), and tests index Entries
  // by it.
  for (const fs::path& folder : {data / "applications", Home() / "Desktop", config / "autostart"}) {
    fs::create_directories(folder);
    install.Entries.push_back(folder / "Orvel Sync.desktop");
    WriteFile(install.Entries.back(), "[Desktop Entry]\nName=Orvel Sync\n");
  }
  install.RecordFile = platform::InstallationRecordFile("Orvel Sync", false);
  WriteRecord(install.RecordFile, install.InstallFolder.string());
  return install;
}

TProcessResult RunProgram(const std::string& program, const std::vector<std::string>& arguments, bool terminal,
                          const std::vector<std::string>& environment) {
  // argv[0] is the program itself; the char pointers point into argvText, which outlives the execv
  // call.
  std::vector<std::string> argvText = {program};
  argvText.insert(argvText.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& text : argvText) argv.push_back(text.data());
  argv.push_back(nullptr);

  int outputFd = -1;
  int pipeFds[2] = {-1, -1};
  pid_t pid = -1;
  if (terminal) {
    // forkpty returns the terminal's master side in outputFd, and the child's standard streams are
    // the terminal.
    pid = ::forkpty(&outputFd, nullptr, nullptr, nullptr);
  } else {
    // If the pipe cannot be made, the default result with ExitCode -1 is returned.
    if (::pipe(pipeFds) != 0) return {};
    pid = ::fork();
    outputFd = pipeFds[0];
  }
  // In the child; if execv fails, the child exits with 127.
  if (pid == 0) {
    // Standard output and standard error both go into the pipe, and standard input reads
    // /dev/null, so a program waiting for input sees end of file instead of hanging.
    if (!terminal) {
      ::dup2(pipeFds[1], STDOUT_FILENO);
      ::dup2(pipeFds[1], STDERR_FILENO);
      ::close(pipeFds[0]);
      ::close(pipeFds[1]);
      int null = ::open("/dev/null", O_RDONLY);
      ::dup2(null, STDIN_FILENO);
    }
    // Changes apply to the child only: "NAME=value" overwrites any inherited value, and "NAME="
    // removes the variable.
    for (const std::string& entry : environment) {
      const std::size_t equals = entry.find('=');
      const std::string name = entry.substr(0, equals);
      const std::string value = entry.substr(equals + 1);
      if (value.empty()) ::unsetenv(name.c_str());
      else ::setenv(name.c_str(), value.c_str(), 1);
    }
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  // The parent drops its write end; otherwise read would never see end of file, because the parent
  // itself would still hold a writer.
  if (!terminal) ::close(pipeFds[1]);
  TProcessResult result;
  char buffer[4096];
  for (;;) {
    const ssize_t length = ::read(outputFd, buffer, sizeof buffer);
    if (length > 0) {
      result.Output.append(buffer, static_cast<std::size_t>(length));
      continue;
    }
    // A read interrupted by a signal is retried instead of ending the output.
    if (length < 0 && errno == EINTR) continue;
    break;  // end of file, or EIO once the terminal's last writer is gone
  }
  ::close(outputFd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A normal exit gives its status; a child killed by a signal gives 128 plus the signal number,
  // so SIGKILL (9) gives 137.
  result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // A terminal shows line ends as CR LF.
  std::string cleaned;
  // Every carriage return is dropped, in pipe mode as well.
  for (const char c : result.Output)
    if (c != '\r') cleaned += c;
  result.Output = cleaned;
  return result;
}

// done is checked before the deadline, so an already true condition returns at once; the deadline
// can be overshot by one 50 ms sleep.
bool WaitUntil(const std::function<bool()>& done, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// options become Arguments with ExePath put in front as argv[0].
TRunEnvironment RecordingEnvironment(std::vector<std::string> options, std::vector<TStartedProgram>& started,
                                     std::vector<std::string>* messages, int waitedCode) {
  TRunEnvironment environment;
  environment.ExePath = "/tmp/uninstaller_temp";
  options.insert(options.begin(), environment.ExePath);
  environment.Arguments = std::move(options);
  // started is captured by reference, which is why it has to outlive the run.
  environment.Start = [&started](const std::string& program, const std::vector<std::string>& arguments,
                                 const std::string& folder, bool hidden) {
    started.push_back({program, arguments, folder, hidden});
    return true;
  };
  // A waited-for run is recorded with an empty folder and Waited set, and reports waitedCode as
  // its exit code.
  environment.RunAndWait = [&started, waitedCode](const std::string& program, const std::vector<std::string>& arguments) {
    started.push_back({program, arguments, "", false, true});
    return waitedCode;
  };
  // Exit throws instead of returning, so the run's code after Exit never executes; tests catch
  // TExitCalled to read the code.
  environment.Exit = [](int code) { throw TExitCalled{code}; };
  environment.Sleep = [](int) {};
  // Without a messages vector, ShowMessage stays unset; the first argument, the title, is dropped.
  if (messages)
    environment.ShowMessage = [messages](const std::string&, const std::string& text) { messages->push_back(text); };
  return environment;
}

}  // namespace orvel::testing
