/*
 * Checks THashingCopy, which copies one open descriptor to another while computing the MD5 of the
 * bytes passed through. It reports the running byte total to a callback that can cancel the copy,
 * and it can also hash data fed in pieces through Update and Finish. Read and write failures raise
 * std::system_error with the given display name in the message. Fd owns a descriptor for the
 * length of a scope, and RandomBytes gives content that is the same on every run.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <random>
#include <system_error>

#include "engine/location/HashingCopy.h"
#include "platform/FileSystem.h"
#include "testsupport/TempDir.h"

namespace orvel {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Fd closes the descriptor on scope exit and keeps -1 after a failed open, so a test can check
// get() before using it.
class Fd {
public:
  // Mode 0644 only matters when O_CREAT creates the file.
  Fd(const std::string& path, int flags) : fd_(::open(path.c_str(), flags | O_CLOEXEC, 0644)) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

private:
  int fd_;
};

// The same seed gives the same bytes; each 32-bit output is cut to one char.
std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator());
  return bytes;
}

// Sizes around the copy's 1 MiB blocks.
TEST(HashingCopy, CopyIsIdenticalAndItsHashIsTheFilesMD5) {
  TempDir dir;
  // The sizes are: empty, one byte, one byte short of a 1 MiB block, exactly one block, and three
  // blocks plus a partial block of 17 bytes.
  const std::size_t sizes[] = {0, 1, (1 << 20) - 1, 1 << 20, (3 << 20) + 17};
  for (const std::size_t size : sizes) {
    const std::string content = RandomBytes(size, static_cast<unsigned>(size));
    const std::string source = (dir / "source").string(), target = (dir / "target").string();
    WriteFile(source, content);
    std::vector<std::int64_t> reported;
    std::optional<std::string> md5;
    {
      // Both descriptors close at the end of this block, so the target is complete before it is
      // read back.
      Fd in(source, O_RDONLY), out(target, O_WRONLY | O_CREAT | O_TRUNC);
      md5 = THashingCopy::Copy(in.get(), out.get(), [&](std::int64_t done) {
        reported.push_back(done);
        return true;
      });
    }
    ASSERT_TRUE(md5.has_value()) << size;
    EXPECT_EQ(*md5, platform::FileHashMD5(source)) << size;
    EXPECT_TRUE(ReadFile(target) == content) << size;
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end())) << size;
    // An empty copy may never call the progress callback, so no reports counts as a final total of
    // 0.
    EXPECT_EQ(reported.empty() ? 0 : reported.back(), static_cast<std::int64_t>(size)) << size;

    // Fed in uneven pieces, as a download arrives.
    THashingCopy pieces;
    // The pieces are 7777 bytes, with a shorter last piece (size 1 gives one piece of 1 byte);
    // size 0 makes no Update call.
    for (std::size_t at = 0; at < size; at += 7777) pieces.Update(content.data() + at, std::min<std::size_t>(7777, size - at));
    EXPECT_EQ(pieces.Finish(), *md5) << size;
    // A second Finish without any Update must give the hash of no input, which shows Finish resets
    // the running state.
    EXPECT_EQ(pieces.Finish(), "d41d8cd98f00b204e9800998ecf8427e") << "starts over after Finish";
  }
}

TEST(HashingCopy, StopsWhenAsked) {
  TempDir dir;
  const std::string source = (dir / "source").string(), target = (dir / "target").string();
  WriteFile(source, RandomBytes(3 << 20, 1));
  Fd in(source, O_RDONLY), out(target, O_WRONLY | O_CREAT | O_TRUNC);
  int calls = 0;
  // The callback allows the first report (calls becomes 1) and refuses the second; Copy then
  // returns nullopt. With 3 MiB of data there would be more reports if the copy ignored the
  // refusal.
  EXPECT_EQ(THashingCopy::Copy(in.get(), out.get(), [&](std::int64_t) { return ++calls < 2; }), std::nullopt);
  EXPECT_EQ(calls, 2);
}

TEST(HashingCopy, ReadAndWriteErrorsNameTheFile) {
  TempDir dir;
  const std::string source = (dir / "source").string();
  WriteFile(source, "content");
  struct Case {
    const char* name;
    std::string from, to;
    int toFlags;
    std::errc error;
  };
  // A descriptor opened on a folder fails on read with is_a_directory. A descriptor opened
  // read-only fails on write with bad_file_descriptor.
  const Case cases[] = {
      {"source is a folder", dir.str(), (dir / "t1").string(), O_WRONLY | O_CREAT, std::errc::is_a_directory},
      {"target open for reading only", source, source, O_RDONLY, std::errc::bad_file_descriptor},
  };
  for (const Case& c : cases) {
    Fd in(c.from, O_RDONLY), out(c.to, c.toFlags);
    ASSERT_GE(in.get(), 0) << c.name;
    try {
      // An empty progress callback is allowed; the fourth argument is the name the error message
      // has to contain.
      THashingCopy::Copy(in.get(), out.get(), {}, "data.bin");
      ADD_FAILURE() << c.name << ": no error";
    } catch (const std::system_error& error) {
      EXPECT_EQ(error.code(), std::make_error_code(c.error)) << c.name;
      EXPECT_NE(std::string(error.what()).find("data.bin"), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace orvel
