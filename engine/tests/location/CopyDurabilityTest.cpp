// A copy's bytes are on disk before its rename makes it visible under the real name.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "engine/tests/SyncFixture.h"
#include "platform/FileSystem.h"
#include "util/AtomicFile.h"

namespace orvel {
namespace {

class CopyDurability : public testing::SyncFixture {
protected:
  ~CopyDurability() override { platform::SetDataFlushForTesting({}); }
};

// After a power cut a renamed but unflushed copy can be an empty file with the source's date,
// which then wins the next run. Every copy is flushed while it still has its temporary name.
TEST_F(CopyDurability, DataIsFlushedBeforeTheRename) {
  TSyncItem& rule = MakeRule({"a", "b"});
  Put("a/one.txt", "first");
  Put("a/sub/two.txt", "second");
  Put("b/one.txt", "old");
  SetMTime("b/one.txt", 1600000000);
  int flushes = 0;
  platform::SetDataFlushForTesting([&](int fd) {
    // The copy being flushed still has its temporary name: only the copies flushed before it
    // are visible.
    const int visible = (Has("b/one.txt") && Get("b/one.txt") == "first") + Has("b/sub/two.txt");
    EXPECT_EQ(visible, flushes);
    ++flushes;
    return ::fdatasync(fd);
  });
  Sync(rule);
  EXPECT_EQ(flushes, 2);
  EXPECT_EQ(Get("b/one.txt"), "first");
  EXPECT_EQ(Get("b/sub/two.txt"), "second");
}

// A flush that fails (the disk is full or gone) fails that copy: the old target stays and nothing
// temporary is left.
TEST_F(CopyDurability, FailedFlushLeavesTheOldTarget) {
  TSyncItem& rule = MakeRule({"a", "b"});
  Put("a/one.txt", "new text");
  Put("b/one.txt", "old");
  SetMTime("b/one.txt", 1600000000);
  platform::SetDataFlushForTesting([](int) {
    errno = EIO;
    return -1;
  });
  const auto log = Sync(rule);
  EXPECT_EQ(Count(log, "File Copy Failed!"), 1);
  EXPECT_EQ(Count(log, "File Copy"), 0);
  EXPECT_EQ(Get("b/one.txt"), "old");
  for (const auto& entry : std::filesystem::directory_iterator(dir / "b"))
    EXPECT_FALSE(IsTempFileName(entry.path().filename().string())) << entry.path();
}

}  // namespace
}  // namespace orvel
