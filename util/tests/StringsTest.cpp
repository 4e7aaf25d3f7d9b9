/*
 * Checks the ASCII-only string helpers. Case folding leaves other bytes alone, FindText ignores
 * case from a start offset and returns npos past the text, and Trim strips blanks, tabs, CR and
 * LF.
 */
#include "util/Strings.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

TEST(Strings, CaseFoldingTouchesOnlyAscii) {
  EXPECT_EQ(LowerCase("AbC-Ä"), "abc-Ä");
  EXPECT_TRUE(SameText("LocalAppData", "LOCALAPPDATA"));
  EXPECT_FALSE(SameText("abc", "abcd"));
}

TEST(Strings, FindTextIgnoresCase) {
  EXPECT_EQ(FindText("x %AppData% y", "%APPDATA%"), 2u);
  EXPECT_EQ(FindText("abcABC", "abc", 1), 3u);
  EXPECT_EQ(FindText("abc", "zz"), std::string::npos);
  EXPECT_EQ(FindText("abc", "c", 4), std::string::npos);
}

TEST(Strings, TrimRemovesBlanksAtBothEnds) {
  EXPECT_EQ(Trim(" \t key = v \r\n"), "key = v");
  EXPECT_EQ(Trim("   "), "");
}

}  // namespace
}  // namespace orvel
