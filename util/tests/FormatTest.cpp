/*
 * Tests Format. "%S" and "%s" take a string argument and "%D" and "%d" an integer, in order. Any
 * other "%" is copied, inserted arguments are not scanned again, and extra arguments are ignored.
 * A missing or mismatched argument throws std::invalid_argument.
 */
#include "util/Format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace orvel {
namespace {

TEST(Format, ReplacesInOrder) {
  EXPECT_EQ(Format("%D$%S:%S@%S/%S", {21, "user", std::string("pw"), std::string_view("host"), "dir/sub"}),
            "21$user:pw@host/dir/sub");
  EXPECT_EQ(Format("%s and %S", {"lower", "upper"}), "lower and upper");
  // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly, so the text shows the
  // integer kept its full precision.
  EXPECT_EQ(Format("%d of %D", {-5, std::int64_t{9007199254740993}}), "-5 of 9007199254740993");
  EXPECT_EQ(Format("%S", {""}), "");
  EXPECT_EQ(Format("", {}), "");
  EXPECT_EQ(Format("%S%S", {"%S", "x"}), "%Sx");  // arguments are not expanded again
}

TEST(Format, OtherPercentSignsStayAsWritten) {
  EXPECT_EQ(Format("100%", {}), "100%");
  EXPECT_EQ(Format("50% off %x %", {}), "50% off %x %");
  EXPECT_EQ(Format("%%S", {"a"}), "%a");  // no escape: the second "%" starts "%S"
  EXPECT_EQ(Format("%D%", {3}), "3%");
}

TEST(Format, ExtraArgumentsAreIgnored) { EXPECT_EQ(Format("%S", {"a", "b", 3}), "a"); }

TEST(Format, WrongOrMissingArgumentsThrow) {
  EXPECT_THROW(Format("%S %S", {"one"}), std::invalid_argument);
  EXPECT_THROW(Format("%D", {}), std::invalid_argument);
  EXPECT_THROW(Format("%S", {42}), std::invalid_argument);
  EXPECT_THROW(Format("%d", {"42"}), std::invalid_argument);
}

}  // namespace
}  // namespace orvel
