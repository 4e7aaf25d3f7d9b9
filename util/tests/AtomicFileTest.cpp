/*
 * Tests the atomic file writer. It covers the names of its temporary files, creating and replacing
 * files while keeping permission bits, writing through symbolic links, and cleanup after failed
 * renames and writes. It also covers the byte comparison of FileHolds and the all-or-nothing
 * writing of a set of files. Each fixture test works in its own TempDir, and most end by listing
 * that folder to show no temporary file was left.
 */
#include "util/AtomicFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "testsupport/TempDir.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Sorted because directory iteration order is unspecified, so the listing can be compared with a
// fixed vector.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

fs::perms Mode(const fs::path& file) { return fs::status(file).permissions() & fs::perms::mask; }

// Restores the process umask however the test ends.
class ScopedUmask {
public:
  // umask returns the previous mask, which the destructor puts back.
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }

private:
  mode_t old_;
};

// Runs in a child process: writes under a file size limit and reports the error on stderr.
[[noreturn]] void WriteWithSizeLimit(const std::string& path, rlim_t limit, const std::string& content) {
  // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the process,
  // so the writer's own error path runs. Exit code 2 means the limit could not be set, 1 means no
  // error came, and only 0 with the message on stderr passes.
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit size{limit, limit};
  if (::setrlimit(RLIMIT_FSIZE, &size) != 0) _exit(2);
  try {
    WriteFileAtomically(path, content);
  } catch (const std::runtime_error& e) {
    // stderr is unbuffered, so the message is out before _exit, which flushes no streams.
    std::fputs(e.what(), stderr);
    _exit(0);
  }
  _exit(1);
}

TEST(AtomicFileNames, MadeNamesFollowThePatternAndDiffer) {
  const std::string a = MakeTempFileName(), b = MakeTempFileName();
  EXPECT_TRUE(a.starts_with(TempFilePrefix) && a.ends_with(TempFileSuffix)) << a;
  EXPECT_TRUE(IsTempFileName(a)) << a;
  EXPECT_NE(a, b);
}

// The random part must be non-empty and made only of characters this program uses, and prefix and
// suffix match case-sensitively at the exact ends.
TEST(AtomicFileNames, RecognisesExactlyThePattern) {
  const struct {
    const char* name;
    bool expected;
  } cases[] = {
      {".~orvel-k3x9q0a1b2c4.tmp", true},
      {".~orvel-A1.tmp", true},
      {".~orvel-.tmp", false},          // no random part
      {".~orvel.tmp", false},           // prefix and suffix overlap
      {".~orvel-abc.tmp.bak", false},   // suffix not at the end
      {"x.~orvel-abc.tmp", false},      // prefix not at the start
      {".~orvel-abc.TMP", false},       // case matters
      {".~Orvel-abc.tmp", false},
      {"orvel-abc.tmp", false},
      {".~orvel-a b.tmp", false},       // not a name this program makes
      {".~orvel-a/b.tmp", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsTempFileName(c.name), c.expected) << '"' << c.name << '"';
}

class AtomicFileTest : public ::testing::Test {
protected:
  TempDir dir_;
};

TEST_F(AtomicFileTest, CreatesAndReplacesWithoutLeavingTemporaryFiles) {
  ScopedUmask mask(027);
  const fs::path file = dir_ / "rule.ini";
  WriteFileAtomically(file.string(), "first\n");
  EXPECT_EQ(ReadFile(file), "first\n");
  // The usual 0666 less the umask 027 gives 0640.
  EXPECT_EQ(Mode(file), fs::perms(0640)) << "a new file gets the usual mode less the umask";

  // A 1 MiB write followed by an empty one checks that replacing shrinks the file to exactly the
  // new content.
  const std::string big(1 << 20, 'x');
  WriteFileAtomically(file.string(), big);
  EXPECT_EQ(ReadFile(file), big);
  WriteFileAtomically(file.string(), "");
  EXPECT_EQ(ReadFile(file), "");
  EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"rule.ini"});
}

TEST_F(AtomicFileTest, KeepsPermissionBitsOfTheOldFile) {
  // Under umask 022 a fresh file would get 0644, so reading 0775 afterwards shows the old file's
  // bits were carried over.
  ScopedUmask mask(022);
  const fs::path file = dir_ / "run.sh";
  WriteFile(file, "old");
  fs::permissions(file, fs::perms(0775));
  WriteFileAtomically(file.string(), "new");
  EXPECT_EQ(ReadFile(file), "new");
  EXPECT_EQ(Mode(file), fs::perms(0775));
}

TEST_F(AtomicFileTest, WritesThroughASymbolicLink) {
  fs::create_directory(dir_ / "real");
  WriteFile(dir_ / "real/settings.ini", "old");
  // The target is relative, resolved from the link's folder. The link must stay a link, and the
  // real file gets the content with no temporary left beside it.
  fs::create_symlink("real/settings.ini", dir_ / "settings.ini");
  WriteFileAtomically((dir_ / "settings.ini").string(), "new");
  EXPECT_TRUE(fs::is_symlink(dir_ / "settings.ini"));
  EXPECT_EQ(ReadFile(dir_ / "real/settings.ini"), "new");
  EXPECT_EQ(Names(dir_ / "real"), std::vector<std::string>{"settings.ini"});
}

TEST_F(AtomicFileTest, MissingFolderThrowsAndCreatesNothing) {
  const fs::path file = dir_ / "missing/rule.ini";
  try {
    WriteFileAtomically(file.string(), "x");
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), HasSubstr(file.string()));
    EXPECT_THAT(e.what(), HasSubstr(std::strerror(ENOENT)));
  }
  // The error names the path and the system's text for ENOENT, and nothing appears in the parent
  // folder.
  EXPECT_TRUE(Names(dir_.path()).empty());
}

TEST_F(AtomicFileTest, FailedRenameRemovesTheTemporaryFile) {
  // A non-empty folder at the target: the temporary file is written, then the rename fails.
  WriteFile(dir_ / "rule.ini/inside", "keep");
  // Renaming a file over a non-empty folder fails. The listing then shows the temporary was
  // removed, and the folder's content is untouched.
  EXPECT_THROW(WriteFileAtomically((dir_ / "rule.ini").string(), "new"), std::runtime_error);
  EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"rule.ini"});
  EXPECT_EQ(ReadFile(dir_ / "rule.ini/inside"), "keep");
}

TEST_F(AtomicFileTest, FailedWriteKeepsTheOldFile) {
  // A file size limit makes the write stop part-way, as a full disk would.
  const fs::path file = dir_ / "index.ini";
  WriteFile(file, "old content\n");
  // A 4096-byte limit against a 64 KiB write. The death-test pattern expects the writer's message
  // with the file name and the EFBIG text, and the parent then finds the old content intact.
  EXPECT_EXIT(WriteWithSizeLimit(file.string(), 4096, std::string(1 << 16, 'n')), ::testing::ExitedWithCode(0),
              "Cannot write .*index\\.ini: File too large");
  EXPECT_EQ(ReadFile(file), "old content\n");
  EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"index.ini"});
}

TEST_F(AtomicFileTest, FileHoldsOnlyExactlyTheSameBytes) {
  const std::string big(3 << 20, 'x');  // longer than one piece of the comparison
  WriteFile(dir_ / "big", big);
  WriteFile(dir_ / "small", "abc");
  fs::create_directory(dir_ / "folder");
  struct Case {
    const char* file;
    std::string content;
    bool holds;
  } const cases[] = {
      {"small", "abc", true},         {"small", "ab", false},          {"small", "abcd", false},
      {"small", "abd", false},        {"big", big, true},              {"big", big.substr(1) + "y", false},
      {"missing", "", false},         {"folder", "", false},
  };
  // Same-length content differing only in the last byte, one byte more or less, a missing file and
  // a folder all give false, even for empty content.
  for (const Case& c : cases)
    EXPECT_EQ(FileHolds((dir_ / c.file).string(), c.content), c.holds) << c.file << " " << c.content.size();
}

TEST_F(AtomicFileTest, ProducedSetWritesWhatChangedAndKeepsAllOnFailure) {
  WriteFile(dir_ / "a", "old a");
  WriteFile(dir_ / "b", "old b");
  std::vector<std::size_t> asked;
  std::string round = "new ";
  // The producer records each index it is asked for. Index 1 returns nullopt so "b" is left alone,
  // and index 2 names a file that does not exist yet.
  const auto produce = [&](std::size_t i) -> std::optional<std::pair<std::string, std::string>> {
    asked.push_back(i);
    if (i == 1) return std::nullopt;  // stays as it is
    return std::pair{(dir_ / (i == 0 ? "a" : "c")).string(), round + std::to_string(i)};
  };
  WriteFilesAtomically(3, produce);
  EXPECT_EQ(asked, (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(ReadFile(dir_ / "a"), "new 0");
  EXPECT_EQ(ReadFile(dir_ / "b"), "old b");
  EXPECT_EQ(ReadFile(dir_ / "c"), "new 2");

  // A failure at the last file leaves the earlier, already written one untouched as well.
  round = "newer ";
  // The hook sees each path written and returns an error number to inject; here only "c" fails,
  // with ENOSPC.
  SetWriteFaultForTesting([&](const std::string& path) { return path.ends_with("/c") ? ENOSPC : 0; });
  EXPECT_THROW(WriteFilesAtomically(3, produce), std::runtime_error);
  // Cleared right after the call so it cannot fail later writes.
  SetWriteFaultForTesting({});
  // The prefix is now "newer ", so "new 0" shows "a" was not replaced. The listing shows no
  // temporary of "a" or "c" was left.
  EXPECT_EQ(ReadFile(dir_ / "a"), "new 0");
  EXPECT_EQ(ReadFile(dir_ / "c"), "new 2");
  EXPECT_EQ(Names(dir_.path()), (std::vector<std::string>{"a", "b", "c"}));
}

}  // namespace
}  // namespace orvel
