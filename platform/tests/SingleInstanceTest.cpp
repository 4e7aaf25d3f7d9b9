#include "platform/SingleInstance.h"

#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>
#include <stdexcept>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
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

// Sets an environment variable (or removes it) for one case and puts the old value back.
class ScopedVariable {
public:
  ScopedVariable(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    Set(value);
  }
  ~ScopedVariable() { Set(old_); }

private:
  void Set(const std::optional<std::string>& value) {
    if (value)
      setenv(name_.c_str(), value->c_str(), 1);
    else
      unsetenv(name_.c_str());
  }
  std::string name_;
  std::optional<std::string> old_;
};

std::string Uid() { return std::to_string(geteuid()); }

TEST(SingleInstance, LockFileLiesInRuntimeFolderElseAPrivateTemporaryFolder) {
  TempDir runtime, fallback, temporary;
  fs::permissions(temporary.path(), fs::perms::all | fs::perms::sticky_bit);
  ScopedVariable tmpdir("TMPDIR", temporary.path().string());
  {
    ScopedVariable env("XDG_RUNTIME_DIR", runtime.path().string());
    TSingleInstanceLock lock("_opt_Orvel Sync_OrvelSync", fallback.path().string());
    EXPECT_EQ(lock.LockFilePath(), (runtime.path() / ("_opt_Orvel Sync_OrvelSync." + Uid() + ".lock")).string());
    EXPECT_TRUE(lock.TryAcquire());
    EXPECT_TRUE(lock.Held());
    EXPECT_TRUE(fs::exists(lock.LockFilePath()));
  }
  const fs::path own = temporary.path() / ("orvel-sync-" + Uid());
  for (const std::optional<std::string>& value : {std::optional<std::string>(), std::optional<std::string>("")}) {
    ScopedVariable env("XDG_RUNTIME_DIR", value);
    TSingleInstanceLock lock("id", fallback.str());
    EXPECT_EQ(lock.LockFilePath(), (own / ("id." + Uid() + ".lock")).string());
    EXPECT_TRUE(lock.TryAcquire());
    EXPECT_TRUE(lock.Held());
    EXPECT_EQ(lock.Error(), "");
    struct stat facts {};
    ASSERT_EQ(lstat(own.c_str(), &facts), 0);
    EXPECT_TRUE(S_ISDIR(facts.st_mode));
    EXPECT_EQ(facts.st_mode & 07777, 0700u);
    EXPECT_EQ(facts.st_uid, geteuid());
  }
  EXPECT_TRUE(fs::is_empty(fallback.path()));
}

// Whatever already bears the per-user name in the shared temporary folder, or a temporary
// folder in which others may swap names, is not trusted: the lock goes to the fallback and
// nothing is made in or changed on the entry found.
TEST(SingleInstance, APreMadeFolderThatIsNotPrivatelyOursIsNotUsed) {
  ScopedVariable env("XDG_RUNTIME_DIR", std::nullopt);
  const bool root = geteuid() == 0;
  const struct {
    const char* what;
    fs::perms parent;
    std::function<void(const fs::path&, const fs::path&)> make;  // (entry, a private folder of ours)
    bool used;
  } cases[] = {
      {"nothing there yet", fs::perms::all | fs::perms::sticky_bit, [](const fs::path&, const fs::path&) {}, true},
      {"our own 0700 folder", fs::perms::all | fs::perms::sticky_bit,
       [](const fs::path& entry, const fs::path&) { fs::create_directory(entry); fs::permissions(entry, fs::perms::owner_all); },
       true},
      {"a folder of another user", fs::perms::all | fs::perms::sticky_bit,
       [](const fs::path& entry, const fs::path&) {
         fs::create_directory(entry);
         fs::permissions(entry, fs::perms::owner_all);
         if (chown(entry.c_str(), 65534, 65534) != 0) throw std::runtime_error("chown failed");
       },
       false},
      {"our folder open to the group and others", fs::perms::all | fs::perms::sticky_bit,
       [](const fs::path& entry, const fs::path&) { fs::create_directory(entry); fs::permissions(entry, fs::perms::all); },
       false},
      {"our folder readable by others", fs::perms::all | fs::perms::sticky_bit,
       [](const fs::path& entry, const fs::path&) {
         fs::create_directory(entry);
         fs::permissions(entry, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
       },
       false},
      {"a link to a private folder of ours", fs::perms::all | fs::perms::sticky_bit,
       [](const fs::path& entry, const fs::path& target) { fs::create_directory_symlink(target, entry); }, false},
      {"a plain file", fs::perms::all | fs::perms::sticky_bit,
       [](const fs::path& entry, const fs::path&) { orvel::testing::WriteFile(entry, "x"); }, false},
      {"a temporary folder without the sticky bit", fs::perms::all, [](const fs::path&, const fs::path&) {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!root && std::string(c.what) == "a folder of another user") {
      std::printf("skipped \"%s\": only root can give a folder to another user\n", c.what);
      continue;
    }
    TempDir temporary, fallback, target;
    fs::permissions(target.path(), fs::perms::owner_all);
    fs::permissions(temporary.path(), c.parent);
    ScopedVariable tmpdir("TMPDIR", temporary.path().string());
    const fs::path entry = temporary.path() / ("orvel-sync-" + Uid());
    c.make(entry, target.path());
    struct stat before {};
    const bool existed = lstat(entry.c_str(), &before) == 0;

    TSingleInstanceLock lock("id", fallback.str());
    const std::string expected = (c.used ? entry : fallback.path()).string() + "/id." + Uid() + ".lock";
    EXPECT_EQ(lock.LockFilePath(), expected);
    EXPECT_EQ(UserRuntimeFolder(fallback.str()), (c.used ? entry.string() + "/" : fallback.str()));
    ASSERT_TRUE(lock.TryAcquire());
    EXPECT_TRUE(lock.Held()) << lock.Error();
    if (c.used) continue;
    EXPECT_TRUE(fs::is_empty(target.path()));
    struct stat after {};
    EXPECT_EQ(lstat(entry.c_str(), &after) == 0, existed);
    if (existed) {
      EXPECT_EQ(after.st_mode, before.st_mode);
      EXPECT_EQ(after.st_uid, before.st_uid);
      if (S_ISDIR(after.st_mode) && !S_ISLNK(after.st_mode)) {
        EXPECT_TRUE(fs::is_empty(entry));
      }
    }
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
  TempDir fallback;
  TSingleInstanceLock lock("id", (fallback.path() / "missing").string(), TLockPlace::GivenFolder);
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

// A temporary folder shared by every user, as /tmp is. The test's own folders are private to the
// user running it, so this one lies in /tmp itself and goes when the case ends.
class SharedTemporaryFolder {
public:
  SharedTemporaryFolder() {
    char name[] = "/tmp/orvel-shared-XXXXXX";
    if (!mkdtemp(name)) throw std::runtime_error("mkdtemp failed");
    path_ = name;
    fs::permissions(path_, fs::perms::all | fs::perms::sticky_bit);
  }
  ~SharedTemporaryFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

private:
  fs::path path_;
};

// Without a session's runtime folder, another user's instance of the same program used to hold
// the very lock file this user's start wanted, and the start ended at once.
TEST(SingleInstance, AnotherUsersInstanceDoesNotBlockTheStart) {
  if (geteuid() != 0) GTEST_SKIP() << "starting the holder as another user (setpriv) needs root";
  SharedTemporaryFolder shared;
  ScopedVariable env("XDG_RUNTIME_DIR", std::nullopt);
  ScopedVariable tmpdir("TMPDIR", shared.path().string());
  const std::string id = "_opt_Orvel Sync_OrvelSync";
  // The shared folder is also the fallback, as the temporary folder once was.
  Child other({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", ORVEL_LOCK_HOLDER, id, shared.path().string()});
  ASSERT_EQ(other.ReadLine(), "held");

  TSingleInstanceLock lock(id, shared.path().string());
  EXPECT_TRUE(lock.TryAcquire());
  EXPECT_TRUE(lock.Held()) << lock.Error();
  // Each user's lock lies in a folder of their own, closed to the other.
  for (const uid_t uid : {geteuid(), uid_t{65534}}) {
    const fs::path folder = shared.path() / ("orvel-sync-" + std::to_string(uid));
    struct stat facts {};
    ASSERT_EQ(lstat(folder.c_str(), &facts), 0) << folder;
    EXPECT_EQ(facts.st_uid, uid);
    EXPECT_EQ(facts.st_mode & 07777, 0700u);
    EXPECT_TRUE(fs::exists(folder / (id + "." + std::to_string(uid) + ".lock")));
  }
  // Within one user the rule still holds.
  TSingleInstanceLock second(id, shared.path().string());
  EXPECT_FALSE(second.TryAcquire());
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
