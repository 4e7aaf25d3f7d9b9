/*
 * Checks TVersion's parsing, text form, emptiness test and ordering with table-driven gtest cases.
 * Parse gets accepted and rejected strings. Accepted strings must fill all four numbers, with
 * zeros for parts the text leaves out. Rejected strings must throw std::invalid_argument and leave
 * the version empty. ToString must print all four parts, and its output must parse back to an
 * equal value. CompareTo and NewerThan are checked in both directions on each pair.
 */
#include "util/Version.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace orvel {
namespace {

// Builds a version in the order major, minor, maintenance, build, so the tables below read like
// the text they parse.
TVersion V(std::uint32_t major, std::uint32_t minor, std::uint32_t maintenance, std::uint32_t build) {
  return {major, minor, maintenance, build};
}

TEST(Version, ParseSeparatorsAndParts) {
  struct Case {
    const char* text;
    TVersion expected;
  } cases[] = {
      {"1.2.3.4", V(1, 2, 3, 4)},
      {"0.10", V(0, 10, 0, 0)},
      {"7", V(7, 0, 0, 0)},
      {"007.01", V(7, 1, 0, 0)},
      {"1,2,3", V(1, 2, 3, 0)},
      {"1-2-3-4", V(1, 2, 3, 4)},
      {"1.2.3.4.5.beta", V(1, 2, 3, 4)},  // parts after the fourth are not looked at
      {"4294967295.0.0.4294967295", V(4294967295u, 0, 0, 4294967295u)},
  };
  for (const auto& c : cases) {
    TVersion version = V(9, 9, 9, 9);
    version.Parse(c.text);
    EXPECT_EQ(version, c.expected) << c.text;
  }
}

TEST(Version, ParseRejectsPartsThatAreNotWholeNumbers) {
  const char* texts[] = {
      "",
      "1..2",
      "1.2.",
      "+1.0",
      "1.2.3.x",
      "4294967296",
      " 1.2",
      "1.2-3",   // "." is the separator, so "2-3" is a part
      "1,2.3",   // likewise "1,2"
      "-1",      // "-" separates an empty part from "1"
      "v1.0",
  };
  for (const char* text : texts) {
    TVersion version = V(1, 2, 3, 4);
    EXPECT_THROW(version.Parse(text), std::invalid_argument) << '"' << text << '"';
    EXPECT_TRUE(version.IsEmpty()) << '"' << text << '"';
  }
}

TEST(Version, TextForm) {
  EXPECT_EQ(V(0, 10, 0, 0).ToString(), "0.10.0.0");
  EXPECT_EQ(TVersion{}.ToString(), "0.0.0.0");
  const TVersion big = V(4294967295u, 1, 22, 333);
  EXPECT_EQ(big.ToString(), "4294967295.1.22.333");
  TVersion back;
  back.Parse(big.ToString());
  EXPECT_EQ(back, big);
}

TEST(Version, IsEmpty) {
  EXPECT_TRUE(TVersion{}.IsEmpty());
  EXPECT_FALSE(V(0, 0, 0, 1).IsEmpty());
  EXPECT_FALSE(V(1, 0, 0, 0).IsEmpty());
}

// Each pair is compared both ways, so CompareTo must return exactly -1, 0 or 1 and be
// antisymmetric. NewerThan must be true only when CompareTo gives 1. Equal versions are newer in
// neither direction. Parts are compared as numbers, most significant first, so 0.10 is newer than
// 0.9.
TEST(Version, CompareByMajorMinorMaintenanceBuild) {
  struct Case {
    TVersion a, b;
    int expected;
  } cases[] = {
      {V(1, 2, 3, 4), V(1, 2, 3, 4), 0},
      {V(2, 0, 0, 0), V(1, 9, 9, 9), 1},
      {V(1, 0, 0, 0), V(1, 1, 0, 0), -1},
      {V(1, 2, 0, 0), V(1, 1, 9, 9), 1},
      {V(1, 2, 3, 0), V(1, 2, 4, 0), -1},
      {V(1, 2, 3, 5), V(1, 2, 3, 4), 1},
      {V(0, 10, 0, 0), V(0, 9, 0, 0), 1},  // numeric, not textual
      {V(4294967295u, 0, 0, 0), V(0, 0, 0, 0), 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a.CompareTo(c.b), c.expected) << c.a.ToString() << " vs " << c.b.ToString();
    EXPECT_EQ(c.b.CompareTo(c.a), -c.expected) << c.b.ToString() << " vs " << c.a.ToString();
    EXPECT_EQ(c.a.NewerThan(c.b), c.expected == 1);
    EXPECT_EQ(c.b.NewerThan(c.a), c.expected == -1);
  }
}

}  // namespace
}  // namespace orvel
