/*
 * Checks TListedFacts, which stores, under each file name, the facts read while listing a folder
 * and the time they were read. Take gives back an empty optional for a name never added or already
 * taken. A name added without facts gives a result that holds a null entry, meaning the facts have
 * to be read again. The tests check that every field comes back unchanged, whatever order the
 * names were added in.
 */
#include "engine/model/ListedFacts.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

// Every field gets a distinct value: the created time uses the largest nanosecond count, Device
// has bits above 32, and Inode uses 48 bits.
platform::FileFacts Facts(std::int64_t size, std::time_t modified, long nanoseconds) {
  platform::FileFacts facts;
  facts.Exists = true;
  facts.Size = size;
  facts.Modified = {modified, nanoseconds};
  facts.Created = {modified - 7, 999'999'999};
  facts.Changed = {modified + 3, nanoseconds / 2};
  facts.Device = (std::uint64_t{8} << 32) | 3;
  facts.Inode = 0xFFFF'FFFF'FFFFull;
  return facts;
}

// Compares field by field, and compares times by seconds and nanoseconds, because std::timespec
// has no equality operator.
bool Same(const platform::FileFacts& a, const platform::FileFacts& b) {
  const auto same = [](const std::timespec& x, const std::timespec& y) {
    return x.tv_sec == y.tv_sec && x.tv_nsec == y.tv_nsec;
  };
  return a.Exists == b.Exists && a.IsLink == b.IsLink && a.Size == b.Size && same(a.Modified, b.Modified) &&
         same(a.Created, b.Created) && same(a.Changed, b.Changed) && a.Device == b.Device && a.Inode == b.Inode;
}

// Every fact comes back exactly as listed (nanoseconds, times before 1970, links, files gone
// since), whatever order the listing gave the names in.
TEST(ListedFacts, GivesBackEachFileAsListed) {
  // A link keeps its IsLink flag alongside ordinary facts.
  platform::FileFacts link = Facts(12, 1'700'000'000, 1);
  link.IsLink = true;
  const platform::FileFacts gone;  // read as missing: removed since the folder was read
  const struct Case {
    const char* name;
    platform::FileFacts facts;
  } cases[] = {
      {"zeta.txt", Facts(5, 1'700'000'000, 123'456'789)},
      {"alpha.bin", Facts(0, -86'400, 500)},
      {"link", link},
      {"Alpha.bin", Facts(1ll << 40, 0, 0)},
      {"gone.txt", gone},
  };
  TListedFacts listed;
  std::int64_t readAt = 1000;
  // Each case gets its own read time, counting up from 1000, so the test can check each time comes
  // back with its own name.
  for (const Case& c : cases) listed.Add(c.name, &c.facts, readAt++);
  // Added with no facts at all.
  listed.Add("unreadable", nullptr, readAt);
  EXPECT_EQ(listed.Size(), std::size(cases) + 1);

  readAt = 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto found = listed.Take(c.name);
    // Both the optional and the entry inside it must be set.
    ASSERT_TRUE(found && *found);
    EXPECT_TRUE(Same((*found)->Facts, c.facts));
    EXPECT_EQ((*found)->ReadAtNs, readAt++);
  }
  const auto unreadable = listed.Take("unreadable");
  ASSERT_TRUE(unreadable);
  EXPECT_FALSE(*unreadable) << "listed, but its facts must be read again";
}

TEST(ListedFacts, EachFileIsTakenOnceAndUnlistedNamesAreNotFound) {
  TListedFacts listed;
  const platform::FileFacts facts = Facts(1, 1, 1);
  // The names are added out of order.
  for (const char* name : {"b", "a", "c"}) listed.Add(name, &facts, 0);
  EXPECT_TRUE(listed.Take("a"));
  // Take removes the entry, so a second Take of the same name finds nothing.
  EXPECT_FALSE(listed.Take("a"));
  // Lookup is case-sensitive.
  EXPECT_FALSE(listed.Take("A"));
  EXPECT_FALSE(listed.Take("d"));
  EXPECT_FALSE(listed.Take(""));
  // Names added after a search are found too.
  listed.Add("0", &facts, 0);
  EXPECT_TRUE(listed.Take("0"));
  EXPECT_TRUE(listed.Take("c"));
}

}  // namespace
}  // namespace orvel
