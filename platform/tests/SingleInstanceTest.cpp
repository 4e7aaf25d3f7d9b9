#include "platform/SingleInstance.h"

#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace orvel::platform {
namespace {

namespace fs = std::filesystem;
using orvel::testing::TempDir;

TEST(SingleInstance, IdentifierFromExecutablePath) {
  const std::string longFolder(150, 'a');
  std::string accented;
  for (int i = 0; i < 120; ++i) accented += "\xC3\xA9";  // é
  const struct {
    std::string path;
    std::string expected;
  } cases[] = {
      {"/opt/Orvel Sync/OrvelSync", "_opt_Orvel Sync_OrvelSync"},
      {"/home/Ann/bin/orvel.sync.bin", "_home_Ann_bin_orvel_sync_bin"},
      {"/mnt/c:/Apps/Sync", "_mnt_c_Apps_Sync"},
      {"C:\\Program Files\\Sync.exe", "C\\Program Files\\Sync_exe"},  // a backslash is no delimiter here
      {"/" + longFolder + "/OrvelSync", std::string(90, 'a') + "_OrvelSync"},
      {"/" + std::string(99, 'b'), "_" + std::string(99, 'b')},
      // Characters, not bytes: the cut never splits one.
      {"/" + accented, accented.substr(40)},
  };
  for (const auto& c : cases) EXPECT_EQ(InstanceIdentifier(c.path), c.expected) << c.path;
}

TEST(SingleInstance, ExecutablePathNamesThisProgram) {
  const std::string path = ExecutablePath();
  EXPECT_TRUE(fs::path(path).is_absolute()) << path;
  EXPECT_EQ(fs::path(path).filename(), "orvel_platform_tests");
  EXPECT_TRUE(fs::is_regular_file(path)) << path;
}

// Sets XDG_RUNTIME_DIR for one case and puts the old value back.
class RuntimeDir {
public:
  explicit RuntimeDir(const std::optional<std::string>& value) {
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) old_ = old;
    if (value)
      setenv("XDG_RUNTIME_DIR", value->c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
  }
  ~RuntimeDir() {
    if (old_)
      setenv("XDG_RUNTIME_DIR", old_->c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
  }

private:
  std::optional<std::string> old_;
};

TEST(SingleInstance, LockFileLiesInRuntimeFolderElseFallback) {
  TempDir runtime, fallback;
  {
    RuntimeDir env(runtime.path().string());
    TSingleInstanceLock lock("_opt_Orvel Sync_OrvelSync", fallback.path().string());
    EXPECT_EQ(lock.LockFilePath(), (runtime.path() / "_opt_Orvel Sync_OrvelSync.lock").string());
    EXPECT_TRUE(lock.TryAcquire());
    EXPECT_TRUE(lock.Held());
    EXPECT_TRUE(fs::exists(lock.LockFilePath()));
  }
  for (const std::optional<std::string>& value : {std::optional<std::string>(), std::optional<std::string>("")}) {
    RuntimeDir env(value);
    TSingleInstanceLock lock("id", fallback.str());
    EXPECT_EQ(lock.LockFilePath(), (fallback.path() / "id.lock").string());
    EXPECT_TRUE(lock.TryAcquire());
    EXPECT_TRUE(lock.Held());
    EXPECT_EQ(lock.Error(), "");
  }
}

TEST(SingleInstance, SecondHolderInTheSameProcessIsRefused) {
  TempDir fallback;
  TSingleInstanceLock first("same-process", fallback.str());
  TSingleInstanceLock second("same-process", fallback.str());
  ASSERT_TRUE(first.TryAcquire());
  EXPECT_TRUE(first.TryAcquire());  // holding already counts
  EXPECT_FALSE(second.TryAcquire());
  EXPECT_FALSE(second.Held());
  first.Release();
  EXPECT_FALSE(first.Held());
  EXPECT_TRUE(second.TryAcquire());
  EXPECT_FALSE(first.TryAcquire());
}

TEST(SingleInstance, UnusableFolderRunsAsOnlyInstance) {
  RuntimeDir env(std::nullopt);
  TempDir fallback;
  TSingleInstanceLock lock("id", (fallback.path() / "missing").string());
  EXPECT_TRUE(lock.TryAcquire());
  EXPECT_FALSE(lock.Held());
  EXPECT_NE(lock.Error().find(lock.LockFilePath()), std::string::npos) << lock.Error();
}

// A child process with pipes on its standard input and output; killed when the test ends.
class Child {
public:
  explicit Child(const std::vector<std::string>& arguments) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const int error = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    output_ = out[0];
    if (error != 0) {
      pid_ = -1;
      throw std::runtime_error("cannot start " + arguments[0]);
    }
  }
  ~Child() {
    if (pid_ > 0) Kill();
    close(output_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // One line of output, or "" when none arrives within ten seconds.
  std::string ReadLine() {
    std::string line;
    char c;
    while (true) {
      pollfd ready{output_, POLLIN, 0};
      if (poll(&ready, 1, 10000) <= 0 || read(output_, &c, 1) != 1 || c == '\n') return line;
      line += c;
    }
  }

  // Exit status as waitpid reports it.
  int Kill() {
    kill(pid_, SIGKILL);
    return Wait();
  }
  // Closing its input ends a helper that is still holding the lock.
  int Wait() {
    close(input_);
    input_ = -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
};

TEST(SingleInstance, LockIsSharedAcrossProcessesAndFreedByACrash) {
  TempDir fallback;
  const std::string id = "_opt_Orvel Sync_OrvelSync";
  TSingleInstanceLock lock(id, fallback.str());

  Child holder({ORVEL_LOCK_HOLDER, id, fallback.str()});
  ASSERT_EQ(holder.ReadLine(), "held");
  EXPECT_FALSE(lock.TryAcquire());

  const int status = holder.Kill();
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  EXPECT_TRUE(lock.TryAcquire());
  EXPECT_TRUE(lock.Held());

  Child late({ORVEL_LOCK_HOLDER, id, fallback.str()});
  EXPECT_EQ(late.ReadLine(), "refused");
  const int lateStatus = late.Wait();
  EXPECT_TRUE(WIFEXITED(lateStatus) && WEXITSTATUS(lateStatus) == 1) << lateStatus;
}

TEST(SingleInstance, StartedProgramsDoNotInheritTheLock) {
  TempDir fallback;
  TSingleInstanceLock lock("inherit", fallback.str());
  ASSERT_TRUE(lock.TryAcquire());
  Child sleeper({"sleep", "60"});
  lock.Release();
  TSingleInstanceLock next("inherit", fallback.str());
  // Another thread of this process (GLib's, after the trash tests) may be between a fork and an
  // exec and hold the descriptor for a moment; the sleeper would hold it for a minute.
  bool acquired = false;
  for (int i = 0; i < 100 && !acquired; ++i) {
    acquired = next.TryAcquire();
    if (!acquired) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(acquired);
  EXPECT_TRUE(next.Held());
}

}  // namespace
}  // namespace orvel::platform
