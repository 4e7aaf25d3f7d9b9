/*
 * Tests process lookup, signalling and launching through /proc. A copy of sleep under a unique
 * name is started with posix_spawn, found by FindProcess and checked against its pid, parent and
 * path. It is then killed and reaped. ListProcesses must include this process, and
 * GetParentProcessName must name the parent's executable. StartProcess must pass arguments as a
 * list and run in the given folder, and FindOnPath resolves bare names through PATH. WaitUntil
 * polls because the process table and the started shell change while the test runs.
 */
#include "platform/Processes.h"

#include "testsupport/TempDir.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

// The process environment, handed unchanged to the spawned probe.
extern char** environ;

namespace orvel::platform {
namespace {

namespace fs = std::filesystem;
using orvel::testing::ReadFile;
using orvel::testing::TempDir;

bool WaitUntil(const std::function<bool()>& done) {
  // Polls up to 200 times, 50 ms apart (about ten seconds), then looks once more so that a change
  // during the final sleep still counts.
  for (int i = 0; i < 200; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

// A copy of sleep under a name of our own, so the process list has exactly one of it.
pid_t StartProbe(const fs::path& program) {
  // copy_file with default options fails if the target exists, so each probe needs a fresh folder.
  fs::copy_file("/bin/sleep", program);
  std::string path = program.string();
  std::string seconds = "60";
  char* argv[] = {path.data(), seconds.data(), nullptr};
  pid_t pid = -1;
  EXPECT_EQ(::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ), 0);
  return pid;
}

TEST(Processes, FindsAProcessByItsExecutableNameAndEndsIt) {
  TempDir folder;
  const fs::path program = folder / "orvel-probe";
  const pid_t pid = StartProbe(program);
  TProcess found;
  // Waits until the probe is listed with its full command line (program path, a space, then the
  // argument) before checking the other fields.
  ASSERT_TRUE(WaitUntil([&] { return FindProcess("orvel-probe", found) && found.Command == program.string() + " 60"; }));
  EXPECT_EQ(found.PID, pid);
  EXPECT_EQ(found.ParentPID, ::getpid());
  EXPECT_EQ(found.FileName, program.string());
  EXPECT_EQ(found.Module, "orvel-probe");
  EXPECT_FALSE(FindProcess("Orvel-Probe", found));  // case counts

  ASSERT_TRUE(KillProcess(found));
  // Ended but not yet collected: a zombie is not a running program.
  EXPECT_TRUE(WaitUntil([&] { return !FindProcess("orvel-probe", found); }));
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_FALSE(KillProcess(TProcess{}));  // never a signal to a whole group
}

TEST(Processes, ProcessListHoldsOurselvesAndOurParent) {
  bool self = false;
  for (const TProcess& process : ListProcesses()) {
    if (process.PID != ::getpid()) continue;
    self = true;
    EXPECT_EQ(process.ParentPID, ::getppid());
    EXPECT_EQ(process.FileName, fs::read_symlink("/proc/self/exe").string());
    EXPECT_GE(process.Threads, 1);
  }
  EXPECT_TRUE(self);
  EXPECT_EQ(GetParentProcessName(), fs::read_symlink("/proc/" + std::to_string(::getppid()) + "/exe").string());
}

TEST(Processes, StartsWithArgumentsAsAListInTheGivenFolder) {
  TempDir folder;
  const fs::path result = folder / "result";
  // The odd argument would break any command line pasted into a shell.
  const std::string odd = "a b; touch '" + (folder / "injected").string() + "' \"$x\"";
  // The shell writes to a .part file and then renames it, so the result appears only when complete
  // and the polling never reads half a file.
  ASSERT_TRUE(StartProcess("sh", {"-c", "{ pwd; printf '%s\\n' \"$1\"; } > \"$2.part\" && mv \"$2.part\" \"$2\"", "sh",
                                  odd, result.string()},
                           folder.path().string(), true));
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(result); }));
  EXPECT_EQ(ReadFile(result), folder.path().string() + "\n" + odd + "\n");
  EXPECT_FALSE(fs::exists(folder / "injected"));
  EXPECT_FALSE(StartProcess("orvel-no-such-program", {}, "", true));
  EXPECT_EQ(FindOnPath("orvel-no-such-program"), "");
  // A path is returned as given, with no check that it exists.
  EXPECT_EQ(FindOnPath("/some/path"), "/some/path");
  EXPECT_TRUE(FindOnPath("sh").ends_with("/sh"));
  // Reap the started shell, whatever its pid.
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

}  // namespace
}  // namespace orvel::platform
