/*
 * Tests the path-based file-system layer: listing with and without per-entry facts, GetFileFacts
 * and folder checks, atomic copying through a temporary file and a rename, best-effort tree
 * removal, and MD5 hashing. Helpers build fixtures and check that failures throw std::system_error
 * with the expected errc and with the failing path in the message. Kill, resource-limit and
 * ordinary-user cases run in other processes: RunInChild forks, and the kill test spawns the
 * program named by COPY_WORKER_PATH. Race cases install a TRaceHook through RaceHookScope and swap
 * entries with RENAME_EXCHANGE at named points; cases needing root or a mount skip themselves
 * otherwise.
 */
#include "platform/FileSystem.h"

#include "platform/RaceHook.h"
#include "testsupport/TempDir.h"
#include "util/AtomicFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

// posix_spawn and posix_spawnp hand this environment to the programs the tests start.
extern char** environ;

namespace orvel::platform {
namespace {

namespace fs = std::filesystem;
using orvel::testing::ReadFile;
using orvel::testing::TempDir;
using orvel::testing::WriteFile;

// 1 << 20 = 1048576 bytes.
constexpr std::size_t MiB = 1 << 20;
// The user and group id that trees are handed to and that a root test process drops to before
// removing them.
constexpr uid_t Nobody = 65534;

// Pseudo-random bytes: a chunk skipped, repeated or shifted by the copy changes the content.
std::string Pattern(std::size_t size, std::uint32_t seed) {
  std::string bytes(size, '\0');
  // The same size and seed always give the same bytes, so a test can rebuild the expected content;
  // no byte depends on its position alone.
  std::uint32_t state = seed * 2654435761u + 1;
  for (char& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    // Each byte is the top 8 bits of the next state.
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

struct stat LStat(const fs::path& path) {
  struct stat info {};
  // EXPECT rather than ASSERT, since the function returns a value: a failure is recorded and a
  // zeroed stat comes back.
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path << ": " << std::strerror(errno);
  return info;
}

void SetModified(const fs::path& path, std::timespec modified) {
  const struct timespec times[2] = {modified, modified};
  // AT_SYMLINK_NOFOLLOW sets a link's own times, which the link-copy test relies on.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

std::vector<std::string> NamesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  // Sorted so that comparisons do not depend on the order the directory returns.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> TempFilesIn(const fs::path& folder) {
  std::vector<std::string> names = NamesIn(folder);
  // Keeps only names IsTempFileName recognises; an empty result shows a copy left no temporary
  // file behind.
  std::erase_if(names, [](const std::string& name) { return !IsTempFileName(name); });
  return names;
}

template <typename Action>
void ExpectSystemError(Action action, std::errc expected, const std::string& path) {
  try {
    action();
    // Reached only when the action returned without throwing.
    ADD_FAILURE() << "no error for " << path;
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code(), std::make_error_code(expected)) << error.what();
    EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
  }
}

// Runs `body` in a forked child and returns its exit code (or -signal). The child never returns
// into the test framework.
template <typename Body>
int RunInChild(Body body) {
  const pid_t child = ::fork();
  if (child == 0) {
    // The child's exit code tells what happened: body's own result, or 98 when an exception
    // escaped it.
    int code = 99;
    try {
      code = body();
    } catch (...) {
      code = 98;
    }
    ::_exit(code);
  }
  int status = 0;
  // -1000 marks a failed fork or wait and cannot clash with an exit code (0 to 255) or a negated
  // signal.
  if (child < 0 || ::waitpid(child, &status, 0) != child) return -1000;
  // A child killed by SIGKILL gives -9.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

const char* KindName(EntryKind kind) {
  switch (kind) {
    case EntryKind::File: return "File";
    case EntryKind::Folder: return "Folder";
    case EntryKind::Link: return "Link";
    case EntryKind::Other: return "Other";
  }
  // Reached only for a value outside the four enumerators.
  return "?";
}

// --- Listing ---------------------------------------------------------------------------------

TEST(FileSystemList, ReportsEveryEntryWithItsKindAndNeverFollowsLinks) {
  TempDir dir;
  WriteFile(dir / "plain.txt", "x");
  WriteFile(dir / ".hidden", "x");
  fs::create_directory(dir / "sub");
  fs::create_directory(dir / ".hidden-folder");
  fs::create_symlink("plain.txt", dir / "to-file");
  fs::create_directory_symlink("sub", dir / "to-folder");
  fs::create_symlink("nowhere", dir / "dangling");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);

  std::vector<std::pair<std::string, std::string>> listed;
  for (const FolderEntry& entry : ListFolder(dir.str())) listed.emplace_back(entry.Name, KindName(entry.Kind));
  std::sort(listed.begin(), listed.end());
  // Links are reported as Link whatever they point to, dangling ones included; a fifo is Other;
  // dot-names are listed like any others.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {".hidden", "File"},   {".hidden-folder", "Folder"}, {"dangling", "Link"}, {"pipe", "Other"},
      {"plain.txt", "File"}, {"sub", "Folder"},            {"to-file", "Link"},  {"to-folder", "Link"},
  };
  EXPECT_EQ(listed, expected);
}

// What VisitFolder hands over with facts, kept.
std::vector<FolderEntry> CollectWithFacts(const std::string& folder) {
  std::vector<FolderEntry> entries;
  // The entry is moved out of the callback's reference into the result.
  VisitFolder(folder, true, [&](FolderEntry& entry) { entries.push_back(std::move(entry)); });
  return entries;
}

TEST(FileSystemList, UnlistableFolderThrowsNamingIt) {
  TempDir dir;
  WriteFile(dir / "file", "x");
  const struct {
    std::string folder;
    std::errc error;
  } cases[] = {
      {dir.str() + "missing/", std::errc::no_such_file_or_directory},
      {dir.str() + "file", std::errc::not_a_directory},
  };
  for (const auto& c : cases) {
    // Both the plain listing and the one with facts must fail alike, naming the folder.
    ExpectSystemError([&] { ListFolder(c.folder); }, c.error, c.folder);
    ExpectSystemError([&] { CollectWithFacts(c.folder); }, c.error, c.folder);
  }
}

// The facts read beside the listing stand in for a look-up of each path: they must be the same.
TEST(FileSystemList, FactsBesideTheListingAreThoseOfEachPath) {
  TempDir dir;
  WriteFile(dir / "plain.txt", std::string(321, 'p'));
  SetModified(dir / "plain.txt", {1'000'000'000, 123'456'789});
  WriteFile(dir / "empty", "");
  fs::create_directory(dir / "sub");
  fs::create_symlink("plain.txt", dir / "to-file");
  fs::create_symlink("nowhere", dir / "dangling");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);

  std::vector<std::pair<std::string, std::string>> plain, withFacts;
  for (const FolderEntry& entry : ListFolder(dir.str())) plain.emplace_back(entry.Name, KindName(entry.Kind));
  for (const FolderEntry& entry : CollectWithFacts(dir.str())) {
    withFacts.emplace_back(entry.Name, KindName(entry.Kind));
    const bool fileOrLink = entry.Kind == EntryKind::File || entry.Kind == EntryKind::Link;
    // Facts are read only for files and links; folders and others come without them.
    EXPECT_EQ(entry.HasFacts, fileOrLink) << entry.Name;
    if (!fileOrLink) continue;
    const FileFacts path = GetFileFacts(dir.str() + entry.Name);
    EXPECT_TRUE(entry.Facts.Exists) << entry.Name;
    EXPECT_EQ(entry.Facts.IsLink, path.IsLink) << entry.Name;
    EXPECT_EQ(entry.Facts.Size, path.Size) << entry.Name;
    // Compared field by field down to the nanosecond, because the listing's facts must equal a
    // separate look-up of the path.
    EXPECT_EQ(entry.Facts.Modified.tv_sec, path.Modified.tv_sec) << entry.Name;
    EXPECT_EQ(entry.Facts.Modified.tv_nsec, path.Modified.tv_nsec) << entry.Name;
    EXPECT_EQ(entry.Facts.Changed.tv_nsec, path.Changed.tv_nsec) << entry.Name;
    EXPECT_EQ(entry.Facts.Created.tv_sec, path.Created.tv_sec) << entry.Name;
    EXPECT_EQ(entry.Facts.Device, path.Device) << entry.Name;
    EXPECT_EQ(entry.Facts.Inode, path.Inode) << entry.Name;
  }
  // Reading facts must not change which entries come back or in what order.
  EXPECT_EQ(withFacts, plain);  // the same entries in the same order
}

// --- Facts -----------------------------------------------------------------------------------

TEST(FileSystemFacts, DescribeFilesAndLinksThemselves) {
  TempDir dir;
  WriteFile(dir / "data.bin", std::string(1234, 'd'));
  SetModified(dir / "data.bin", {1'000'000'000, 123'456'789});
  fs::create_symlink("data.bin", dir / "link");
  SetModified(dir / "link", {1'100'000'000, 5});
  fs::create_directory(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);

  // A link's size is its text's length: "data.bin" is 8 bytes. Folders, pipes, missing paths and
  // paths through a file all report Exists false with zeros.
  const struct {
    std::string name;
    bool exists;
    bool isLink;
    std::int64_t size;
    std::timespec modified;
  } cases[] = {
      {"data.bin", true, false, 1234, {1'000'000'000, 123'456'789}},
      {"link", true, true, 8, {1'100'000'000, 5}},  // the link's own size and time
      {"folder", false, false, 0, {}},
      {"pipe", false, false, 0, {}},
      {"missing", false, false, 0, {}},
      {"data.bin/below", false, false, 0, {}},
  };
  for (const auto& c : cases) {
    const FileFacts facts = GetFileFacts(dir.str() + c.name);
    EXPECT_EQ(facts.Exists, c.exists) << c.name;
    EXPECT_EQ(facts.IsLink, c.isLink) << c.name;
    EXPECT_EQ(facts.Size, c.size) << c.name;
    EXPECT_EQ(facts.Modified.tv_sec, c.modified.tv_sec) << c.name;
    EXPECT_EQ(facts.Modified.tv_nsec, c.modified.tv_nsec) << c.name;
  }
}

TEST(FileSystemFacts, CreatedIsTheBirthTimeNotTheModificationTime) {
  TempDir dir;
  const std::time_t before = std::time(nullptr);
  WriteFile(dir / "new.txt", "x");
  const std::time_t after = std::time(nullptr);
  SetModified(dir / "new.txt", {1'000'000'000, 0});
  const FileFacts facts = GetFileFacts(dir.str() + "new.txt");
  // A zero birth time means the file system keeps none, so there is nothing to check.
  if (facts.Created.tv_sec == 0 && facts.Created.tv_nsec == 0) GTEST_SKIP() << "file system records no birth time";
  // File-system clocks tick coarsely, hence a second of slack.
  EXPECT_GE(facts.Created.tv_sec, before - 1);
  EXPECT_LE(facts.Created.tv_sec, after + 1);
}

TEST(FileSystemFacts, FolderExistsAndIsEmptyFolder) {
  TempDir dir;
  WriteFile(dir / "full/file", "x");
  WriteFile(dir / "hidden-only/.hidden", "x");
  fs::create_directory(dir / "empty");
  fs::create_directory_symlink("empty", dir / "link-to-empty");
  WriteFile(dir / "file", "x");
  const struct {
    std::string name;
    bool exists;
    bool empty;
  } cases[] = {
      {"full", true, false},         {"hidden-only", true, false}, {"empty", true, true},
      {"link-to-empty", true, true},  // both follow links
      {"file", false, false},        {"missing", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FolderExists(dir.str() + c.name), c.exists) << c.name;
    EXPECT_EQ(IsEmptyFolder(dir.str() + c.name), c.empty) << c.name;
  }
}

TEST(FileSystemFacts, RemoveFileRemovesFilesAndLinksOnly) {
  TempDir dir;
  WriteFile(dir / "file", "x");
  fs::create_directory(dir / "folder");
  fs::create_directory_symlink("folder", dir / "link");
  RemoveFile(dir.str() + "file");
  // Removing a link to a folder removes only the link; the folder stays, as the listing shows.
  RemoveFile(dir.str() + "link");
  EXPECT_EQ(NamesIn(dir.path()), std::vector<std::string>{"folder"});
  ExpectSystemError([&] { RemoveFile(dir.str() + "folder"); }, std::errc::is_a_directory, dir.str() + "folder");
  ExpectSystemError([&] { RemoveFile(dir.str() + "missing"); }, std::errc::no_such_file_or_directory,
                    dir.str() + "missing");
}

// --- Copying ---------------------------------------------------------------------------------

class FileSystemCopy : public ::testing::Test {
protected:
  TempDir dir;
  // Path of `name` directly inside the temporary folder, as a string for the path-taking API.
  std::string Path(const std::string& name) const { return dir.str() + name; }
};

TEST_F(FileSystemCopy, KeepsContentModificationTimeAndPermissions) {
  const std::timespec modified{1'234'567'890, 987'654'321};
  const struct {
    const char* label;
    std::size_t size;
    mode_t mode;
    bool targetExists;
  } cases[] = {
      {"empty", 0, 0644, false},
      {"small-over-larger", 100, 0600, true},
      {"read-only", 5000, 0400, true},
      {"several-chunks", 20 * MiB + 3, 0751, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path source = dir / (std::string(c.label) + ".src");
    const fs::path target = dir / (std::string(c.label) + ".dst");
    // Seeding with the size gives each case its own content.
    const std::string content = Pattern(c.size, static_cast<std::uint32_t>(c.size));
    WriteFile(source, content);
    ASSERT_EQ(::chmod(source.c_str(), c.mode), 0);
    SetModified(source, modified);
    // A 30000-byte target outlasts the shorter sources, so a copy that wrote over it in place and
    // left its tail would fail the content check.
    if (c.targetExists) WriteFile(target, std::string(30000, 'o'));

    std::vector<std::int64_t> reported;
    CopyFileAtomically(source, target, [&](std::int64_t copied) { reported.push_back(copied); });

    const struct stat info = LStat(target);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    // Only permission bits are compared; the mode of the source must carry over exactly.
    EXPECT_EQ(info.st_mode & 07777, c.mode);
    EXPECT_EQ(info.st_mtim.tv_sec, modified.tv_sec);
    EXPECT_EQ(info.st_mtim.tv_nsec, modified.tv_nsec);
    EXPECT_TRUE(ReadFile(target) == content) << "content differs, size " << info.st_size;
    // Progress values never go back, and the last one is the full size. An empty file may report
    // nothing.
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
    if (c.size > 0) {
      ASSERT_FALSE(reported.empty());
      EXPECT_EQ(reported.back(), static_cast<std::int64_t>(c.size));
    }
  }
  EXPECT_EQ(TempFilesIn(dir.path()), std::vector<std::string>{});
}

// A set-user-ID file of another user's, copied, would run with the rights of whoever owns the copy.
TEST_F(FileSystemCopy, LeavesOutSetUserIdSetGroupIdAndStickyBits) {
  const struct {
    mode_t source;
    mode_t copy;
  } cases[] = {{06755, 0755}, {04700, 0700}, {02750, 0750}, {01777, 0777}, {07644, 0644}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    WriteFile(dir / "source", "#!/bin/sh\n");
    ASSERT_EQ(::chmod((dir / "source").c_str(), c.source), 0);
    ASSERT_EQ(LStat(dir / "source").st_mode & 07777, c.source);
    CopyFileAtomically(Path("source"), Path("copy"));
    EXPECT_EQ(LStat(dir / "copy").st_mode & 07777, c.copy);
    // CopyFileToTemp strips the same bits. Its file is never renamed, so it is removed by hand.
    const std::string temp = CopyFileToTemp(Path("source"), Path("copy"));
    EXPECT_EQ(LStat(temp).st_mode & 07777, c.copy);
    fs::remove(temp);
  }
}

TEST_F(FileSystemCopy, LinkIsCopiedAsLinkWithTheSameText) {
  // The text is relative and leads nowhere, so a copy that followed it would fail instead of
  // recreating the link.
  const std::string text = "../elsewhere/a file";  // dangling on purpose: never followed
  fs::create_symlink(text, dir / "source");
  SetModified(dir / "source", {1'300'000'000, 42});
  WriteFile(dir / "old-file", "old");
  fs::create_symlink("old-file", dir / "old-link");
  // The link is written under a new name, over a file and over another link: each ends as a link
  // with the source's text and time.
  for (const char* target : {"new", "old-file", "old-link"}) {
    SCOPED_TRACE(target);
    CopyFileAtomically(Path("source"), Path(target));
    ASSERT_TRUE(fs::is_symlink(dir / target));
    EXPECT_EQ(fs::read_symlink(dir / target).string(), text);
    const struct stat info = LStat(dir / target);
    EXPECT_EQ(info.st_mtim.tv_sec, 1'300'000'000);
    EXPECT_EQ(info.st_mtim.tv_nsec, 42);
  }
  EXPECT_EQ(TempFilesIn(dir.path()), std::vector<std::string>{});
}

TEST_F(FileSystemCopy, FolderAtTargetStaysAndTheCopyThrows) {
  WriteFile(dir / "file", "new");
  fs::create_symlink("file", dir / "link");
  WriteFile(dir / "target/inside.txt", "kept");
  for (const char* source : {"file", "link"}) {
    SCOPED_TRACE(source);
    // Neither a file nor a link may replace a folder; the folder's content and the absence of
    // temporary files show nothing was done.
    EXPECT_THROW(CopyFileAtomically(Path(source), Path("target")), std::system_error);
    EXPECT_EQ(ReadFile(dir / "target/inside.txt"), "kept");
    EXPECT_EQ(TempFilesIn(dir.path()), std::vector<std::string>{});
  }
}

TEST_F(FileSystemCopy, FailureLeavesTheTargetAndNoTemporaryFile) {
  WriteFile(dir / "file", "new");
  fs::create_directory(dir / "folder");
  WriteFile(dir / "target", "old");
  const struct {
    std::string source;
    std::string target;
    std::errc error;
    std::string named;
  } cases[] = {
      {Path("missing"), Path("target"), std::errc::no_such_file_or_directory, Path("missing")},
      {Path("folder"), Path("target"), std::errc::is_a_directory, Path("folder")},
      {Path("file"), Path("no-folder/target"), std::errc::no_such_file_or_directory, Path("no-folder/target")},
  };
  for (const auto& c : cases) {
    ExpectSystemError([&] { CopyFileAtomically(c.source, c.target); }, c.error, c.named);
    EXPECT_EQ(ReadFile(dir / "target"), "old");
    EXPECT_EQ(TempFilesIn(dir.path()), std::vector<std::string>{});
  }
}

// The first half of a copy: the target stays as it is until the caller renames the temporary
// file over it; a failure of the byte mover leaves nothing behind.
TEST_F(FileSystemCopy, CopyToTempLeavesTheTargetUntilRenamed) {
  const timespec modified{1'500'000'000, 123'456'789};
  WriteFile(dir / "source", "new content");
  ASSERT_EQ(::chmod(Path("source").c_str(), 0640), 0);
  SetModified(dir / "source", modified);
  struct Case {
    const char* name;
    bool ownMover;
  };
  for (const Case& c : {Case{"kernel copy", false}, Case{"own mover", true}}) {
    SCOPED_TRACE(c.name);
    WriteFile(dir / "target", "old");
    int moved = 0;
    // The mover reads once: "new content" fits in 64 bytes, so one call moves everything and
    // `moved` counts the calls.
    const auto mover = [&](int in, int out) {
      char buffer[64];
      const ssize_t length = ::read(in, buffer, sizeof buffer);
      ASSERT_GT(length, 0);
      ASSERT_EQ(::write(out, buffer, static_cast<std::size_t>(length)), length);
      ++moved;
    };
    const std::string temp =
        CopyFileToTemp(Path("source"), Path("target"), {}, c.ownMover ? mover : std::function<void(int, int)>());
    EXPECT_EQ(moved, c.ownMover ? 1 : 0);
    // The temporary file sits beside the target, on its file system, so RenameOver can replace the
    // target in one rename.
    EXPECT_EQ(fs::path(temp).parent_path(), dir.path());
    EXPECT_EQ(TempFilesIn(dir.path()).size(), 1u);
    EXPECT_EQ(ReadFile(dir / "target"), "old");
    EXPECT_EQ(ReadFile(temp), "new content");
    const struct stat info = LStat(temp);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(info.st_mtim.tv_sec, modified.tv_sec);
    EXPECT_EQ(info.st_mtim.tv_nsec, modified.tv_nsec);
    RenameOver(temp, Path("target"));
    EXPECT_EQ(ReadFile(dir / "target"), "new content");
    EXPECT_EQ(TempFilesIn(dir.path()), std::vector<std::string>{});
  }
  // An exception from the mover passes out of CopyFileToTemp, and the temporary file is removed
  // first.
  EXPECT_THROW(CopyFileToTemp(Path("source"), Path("target"), {},
                              [](int, int) { throw std::system_error(EIO, std::generic_category(), "read"); }),
               std::system_error);
  EXPECT_EQ(TempFilesIn(dir.path()), std::vector<std::string>{});
}

TEST_F(FileSystemCopy, ExceptionFromProgressCancelsTheCopy) {
  WriteFile(dir / "source", Pattern(3 * MiB, 1));
  WriteFile(dir / "target", "old");
  // An exception from the progress callback aborts the copy and passes out unchanged.
  EXPECT_THROW(CopyFileAtomically(Path("source"), Path("target"),
                                  [](std::int64_t) { throw std::runtime_error("cancelled"); }),
               std::runtime_error);
  EXPECT_EQ(ReadFile(dir / "target"), "old");
  EXPECT_EQ(TempFilesIn(dir.path()), std::vector<std::string>{});
}

TEST_F(FileSystemCopy, KilledMidCopyLeavesTheOldTarget) {
  // Large enough that, with the worker pausing after every chunk, the copy is still writing when
  // the test kills it.
  constexpr std::size_t SourceSize = 64 * MiB;
  const fs::path source = dir / "big.bin";
  const fs::path folder = dir / "out";
  const fs::path target = folder / "big.bin";
  {
    const std::string block = Pattern(MiB, 7);
    const int fd = ::open(source.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    for (std::size_t written = 0; written < SourceSize; written += MiB)
      ASSERT_EQ(::write(fd, block.data(), MiB), static_cast<ssize_t>(MiB));
    ASSERT_EQ(::close(fd), 0);
  }
  const std::string old = "old content that has to survive\n";
  WriteFile(target, old);

  // The helper program copies its first argument over its second; "--slow" makes it pause after
  // each chunk.
  const std::string worker = COPY_WORKER_PATH;
  std::vector<std::string> arguments = {worker, source.string(), target.string(), "--slow"};
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, worker.c_str(), nullptr, nullptr, argv.data(), environ), 0) << worker;

  // Kill once the temporary file is seen growing, i.e. bytes are being written right now.
  std::string tempName;
  std::uintmax_t firstSize = 0;
  bool growing = false;
  bool exited = false;
  int status = 0;
  // Only a guard against a hung worker; the worker's pauses make the copy take seconds.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  // Waits until the same temporary file is seen larger than when first seen, which shows bytes are
  // being written.
  while (!growing && std::chrono::steady_clock::now() < giveUp) {
    // A worker that ends on its own ends the wait; the assertion on `growing` then reports it.
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      exited = true;
      break;
    }
    for (const std::string& name : TempFilesIn(folder)) {
      std::error_code ignored;
      const std::uintmax_t size = fs::file_size(folder / name, ignored);
      // Skips a file that vanished, errored (file_size returns -1 then) or is still empty.
      if (ignored || size == 0 || size == static_cast<std::uintmax_t>(-1)) continue;
      if (tempName.empty()) {
        tempName = name;
        firstSize = size;
      } else if (name == tempName && size > firstSize) {
        growing = true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Only a worker still running is killed; either way it is reaped so its status can be checked.
  if (!exited) {
    ::kill(pid, SIGKILL);
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  }
  ASSERT_TRUE(growing) << "the worker ended or never wrote before it could be killed";
  // The status must be SIGKILL, so the copy was cut short and never reached its rename.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

  EXPECT_EQ(ReadFile(target), old);
  // The killed run leaves its temporary file, recognisable by name, partly written.
  EXPECT_EQ(NamesIn(folder), (std::vector<std::string>{tempName, "big.bin"}));
  EXPECT_LT(fs::file_size(folder / tempName), SourceSize);
}

TEST_F(FileSystemCopy, WriteFailureLeavesTheOldTargetAndNoTemporaryFile) {
  WriteFile(dir / "source", Pattern(MiB, 3));
  WriteFile(dir / "target", "old");
  // A file-size limit makes the kernel refuse writes past 64 KiB: a write error without root.
  const int code = RunInChild([&] {
    // 64 << 10 = 65536 bytes, far below the 1 MiB source, so a write must fail.
    const rlimit limit{64 << 10, 64 << 10};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
    ::signal(SIGXFSZ, SIG_IGN);
    try {
      CopyFileAtomically(Path("source"), Path("target"));
    } catch (const std::system_error& error) {
      // 0 passes only for EFBIG; the exit codes tell the parent which way it failed.
      return error.code() == std::errc::file_too_large ? 0 : 2;
    }
    return 1;
  });
  EXPECT_EQ(code, 0) << "1: no error, 2: other error code, 10: setrlimit failed";
  EXPECT_EQ(ReadFile(dir / "target"), "old");
  EXPECT_EQ(TempFilesIn(dir.path()), std::vector<std::string>{});
}

// A 1 MiB tmpfs: a real full disk, and a file system other than the one under TMPDIR.
class FileSystemSmallDisk : public FileSystemCopy {
protected:
  fs::path disk;
  bool mounted = false;

  void SetUp() override {
    disk = dir / "disk";
    fs::create_directory(disk);
    // Mounting needs CAP_SYS_ADMIN; without it every test of this fixture is skipped.
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m") != 0)
      GTEST_SKIP() << "cannot mount a 1 MiB tmpfs (" << std::strerror(errno)
                   << "); needs root with CAP_SYS_ADMIN";
    mounted = true;
  }
  void TearDown() override {
    // MNT_DETACH unmounts even while something still uses the mount.
    if (mounted) ::umount2(disk.c_str(), MNT_DETACH);
  }
};

TEST_F(FileSystemSmallDisk, CopiesFromAnotherFileSystem) {
  // 300 KiB fits easily into the 1 MiB disk.
  const std::string content = Pattern(300 << 10, 5);
  WriteFile(dir / "source", content);
  SetModified(dir / "source", {1'111'111'111, 222'222'222});
  CopyFileAtomically(Path("source"), (disk / "copy").string());
  EXPECT_TRUE(ReadFile(disk / "copy") == content);
  const struct stat info = LStat(disk / "copy");
  EXPECT_EQ(info.st_mtim.tv_sec, 1'111'111'111);
  EXPECT_EQ(info.st_mtim.tv_nsec, 222'222'222);
}

TEST_F(FileSystemSmallDisk, FullDiskLeavesTheOldTargetAndNoTemporaryFile) {
  const std::string old = Pattern(100 << 10, 9);
  WriteFile(disk / "target", old);
  WriteFile(dir / "elsewhere", Pattern(2 * MiB, 10));
  // 1024 - 100 - 600 leaves about 324 KiB free, so neither the 2 MiB file nor a 600 KiB copy of
  // "beside" fits.
  WriteFile(disk / "beside", Pattern(600 << 10, 11));
  // Across file systems the bytes go through read/write, on one file system through the kernel.
  for (const fs::path& source : {dir / "elsewhere", disk / "beside"}) {
    SCOPED_TRACE(source.string());
    // The error names the target, and the check after it shows the old content whole.
    ExpectSystemError([&] { CopyFileAtomically(source, disk / "target"); }, std::errc::no_space_on_device,
                      (disk / "target").string());
    EXPECT_TRUE(ReadFile(disk / "target") == old);
    EXPECT_EQ(TempFilesIn(disk), std::vector<std::string>{});
  }
}

// --- Removing trees --------------------------------------------------------------------------

// Hands every entry under `root` (and `root` itself) to `owner`, links themselves included.
void ChownTree(const fs::path& root, uid_t owner) {
  // lchown changes links themselves without following them.
  ASSERT_EQ(::lchown(root.c_str(), owner, owner), 0);
  for (const auto& entry : fs::recursive_directory_iterator(root))
    ASSERT_EQ(::lchown(entry.path().c_str(), owner, owner), 0) << entry.path();
}

// Runs RemoveTreeBestEffort on dir/name in a child that, under root, works as an ordinary user, so
// permissions apply as they would for a user. Returns the child's exit code (0 when it returned).
int RemoveTreeAsUser(const TempDir& dir, const std::string& name) {
  return RunInChild([&] {
    if (::chdir(dir.path().c_str()) != 0) return 10;
    // Supplementary groups and the group go before the user, since after setuid the process may no
    // longer change them.
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(Nobody) != 0 || ::setuid(Nobody) != 0))
      return 11;
    // The relative name is resolved from the folder entered by chdir.
    RemoveTreeBestEffort(name);
    return 0;
  });
}

TEST(FileSystemRemoveTree, RemovesReadOnlyContentButNothingLinksPointTo) {
  TempDir dir;
  WriteFile(dir / "outside/kept.txt", "keep");
  WriteFile(dir / "outside/folder/inner.txt", "keep");
  WriteFile(dir / "tree/plain.txt", "x");
  WriteFile(dir / "tree/read-only/read-only.txt", "x");
  WriteFile(dir / "tree/closed/deep/file.txt", "x");
  fs::create_symlink(dir / "outside/kept.txt", dir / "tree/to-file");
  fs::create_directory_symlink(dir / "outside/folder", dir / "tree/read-only/to-folder");
  ASSERT_EQ(::chmod((dir / "tree/read-only/read-only.txt").c_str(), 0444), 0);
  ASSERT_EQ(::chmod((dir / "tree/read-only").c_str(), 0555), 0);
  ASSERT_EQ(::chmod((dir / "tree/closed/deep").c_str(), 0500), 0);
  ASSERT_EQ(::chmod((dir / "tree/closed").c_str(), 0), 0);  // not even listable
  // Owned by the user the removal runs as, so following a link would delete the outside files.
  if (::geteuid() == 0) ChownTree(dir.path(), Nobody);

  EXPECT_EQ(RemoveTreeAsUser(dir, "tree"), 0);
  // symlink_status, so a leftover link named "tree" would count as remaining.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "tree")));
  EXPECT_EQ(ReadFile(dir / "outside/kept.txt"), "keep");
  EXPECT_EQ(ReadFile(dir / "outside/folder/inner.txt"), "keep");
}

TEST(FileSystemRemoveTree, LeavesWhatItCannotRemoveWithoutError) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to create entries the removing user cannot remove";
  TempDir dir;
  WriteFile(dir / "tree/gone.txt", "x");
  WriteFile(dir / "tree/sub/gone.txt", "x");
  WriteFile(dir / "tree/locked/stays.txt", "x");
  ChownTree(dir.path(), Nobody);
  // Another user's folder: its mode cannot be changed and its entries not removed.
  ASSERT_EQ(::lchown((dir / "tree/locked").c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod((dir / "tree/locked").c_str(), 0755), 0);

  EXPECT_EQ(RemoveTreeAsUser(dir, "tree"), 0) << "98: it threw";
  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(dir / "tree"))
    left.push_back(fs::relative(entry.path(), dir.path()));
  std::sort(left.begin(), left.end());
  // Only the locked folder and its file remain; "tree" itself stays because it is not empty, and
  // no exception is thrown.
  EXPECT_EQ(left, (std::vector<std::string>{"tree/locked", "tree/locked/stays.txt"}));
}

// Swaps two entries of a folder in one step, as a user racing the program would.
void Exchange(const fs::path& a, const fs::path& b) {
  ASSERT_EQ(::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE), 0)
      << a << " <-> " << b << ": " << std::strerror(errno);
}

// Sets the file-system race hook for one test.
struct RaceHookScope {
  explicit RaceHookScope(TRaceHook::TCall call) { TRaceHook::Set(std::move(call)); }
  // Cleared on scope exit so a failed assertion cannot leave the hook active for later tests.
  ~RaceHookScope() { TRaceHook::Clear(); }
};

// A folder of the tree swapped for a link to someone's file between the check that found a folder
// and the mode change that opens it up: the file keeps its mode and content.
TEST(FileSystemRemoveTree, LinkSwappedInBeforeTheModeChangeChangesNothingItPointsTo) {
  TempDir dir;
  WriteFile(dir / "private/secret", "key");
  ASSERT_EQ(::chmod((dir / "private/secret").c_str(), 0600), 0);
  WriteFile(dir / "tree/sub/file.txt", "x");
  ASSERT_EQ(::chmod((dir / "tree/sub").c_str(), 0500), 0);  // needs opening up before it can be emptied
  fs::create_symlink(dir / "private/secret", dir / "tree/swap");
  const struct stat before = LStat(dir / "private/secret");
  int swaps = 0;
  RaceHookScope hook([&](std::string_view point, const std::string& name) {
    // Swaps once, at the first "remove folder" point for "sub". Afterwards "sub" is the link to
    // the secret and the original folder is named "swap".
    if (point == "remove folder" && name == "sub" && swaps++ == 0) Exchange(dir / "tree/sub", dir / "tree/swap");
  });

  RemoveTreeBestEffort(dir.str() + "tree");
  EXPECT_EQ(swaps, 1);
  // The whole tree goes: the link now named "sub" and the folder now named "swap".
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "tree")));
  const struct stat after = LStat(dir / "private/secret");
  // An unchanged mode and owner show that the mode change never followed the swapped-in link.
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(ReadFile(dir / "private/secret"), "key");
}

// Root removing a tree opens up only its own folders: another user's keeps its mode to the end.
TEST(FileSystemRemoveTree, FolderOfAnotherUserKeepsItsMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to remove a folder another user owns";
  TempDir dir;
  WriteFile(dir / "tree/theirs/file.txt", "x");
  ASSERT_EQ(::lchown((dir / "tree/theirs").c_str(), Nobody, Nobody), 0);
  ASSERT_EQ(::chmod((dir / "tree/theirs").c_str(), 0500), 0);
  mode_t seen = 0;
  RaceHookScope hook([&](std::string_view point, const std::string& name) {
    // Records the folder's mode at the moment it is about to be emptied.
    if (point == "empty folder" && name == "theirs") seen = LStat(dir / "tree/theirs").st_mode & 07777;
  });

  RemoveTreeBestEffort(dir.str() + "tree");
  // Root needs no mode change to empty the folder, so none was made.
  EXPECT_EQ(seen, 0500u);
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "tree")));  // root needs no rights to remove it
}

TEST(FileSystemRemoveTree, PathThatIsNoFolderRemovesOnlyThatEntry) {
  TempDir dir;
  WriteFile(dir / "elsewhere/inner.txt", "keep");
  const struct {
    std::string path;
    std::string created;  // entry made before the call, removed by it
  } cases[] = {
      {"file", "file"},
      {"link", "link"},
      {"link/", "link"},  // the slash does not lead into the linked folder
      {"missing", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    if (c.created == "file") WriteFile(dir / "file", "x");
    if (c.created == "link") fs::create_directory_symlink(dir / "elsewhere", dir / "link");
    RemoveTreeBestEffort(dir.str() + c.path);
    // After each case only "elsewhere" remains, its content untouched.
    EXPECT_EQ(NamesIn(dir.path()), std::vector<std::string>{"elsewhere"});
    EXPECT_EQ(ReadFile(dir / "elsewhere/inner.txt"), "keep");
  }
}

// --- Hashing ---------------------------------------------------------------------------------

// Standard output of a program run with `arguments` (no shell).
std::string Output(std::vector<std::string> arguments) {
  int pipeFds[2];
  // O_CLOEXEC keeps both ends out of the child. The dup2 file action gives it its own stdout,
  // which stays open.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp looks the program up on PATH.
  const int error = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  std::string output;
  char buffer[4096];
  ssize_t length = 0;
  // If the spawn failed nothing is read; the error is raised only after the read end is closed.
  while (error == 0 && (length = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
    output.append(buffer, static_cast<std::size_t>(length));
  ::close(pipeFds[0]);
  if (error != 0) throw std::runtime_error("cannot start " + arguments[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return output;
}

TEST(FileSystemHash, MD5OfFilesAndLinkTexts) {
  TempDir dir;
  WriteFile(dir / "empty", "");
  WriteFile(dir / "abc", "abc");
  // The link's text equals the file "abc"'s content, so both must give the same digest.
  fs::create_symlink("abc", dir / "link");  // hashes the text "abc", not the file's bytes
  WriteFile(dir / "large", Pattern(3 * MiB + 17, 4));
  const std::string md5sum = Output({"md5sum", (dir / "large").string()});
  // md5sum prints the 32 hex digits first, which become the expected digest of "large".
  ASSERT_GE(md5sum.size(), 32u) << "md5sum gave: " << md5sum;

  const struct {
    std::string name;
    std::string expected;
  } cases[] = {
      {"empty", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"link", "900150983cd24fb0d6963f7d28e17f72"},
      {"large", md5sum.substr(0, 32)},
  };
  for (const auto& c : cases) EXPECT_EQ(FileHashMD5(dir.str() + c.name), c.expected) << c.name;
}

TEST(FileSystemHash, UnreadablePathThrows) {
  TempDir dir;
  fs::create_directory(dir / "folder");
  ExpectSystemError([&] { FileHashMD5(dir.str() + "missing"); }, std::errc::no_such_file_or_directory,
                    dir.str() + "missing");
  // Hashing a folder fails with is_a_directory, naming it.
  ExpectSystemError([&] { FileHashMD5(dir.str() + "folder"); }, std::errc::is_a_directory, dir.str() + "folder");
}

}  // namespace
}  // namespace orvel::platform
