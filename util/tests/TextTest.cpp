/*
 * Tests the text helpers: random strings drawn from chosen character sets, boolean and zero-padded
 * number forms, byte sizes with a unit and the locale's decimal separator, and time spans split
 * into calendar parts and rendered as text. The SizeText fixture pins LC_ALL to "C" for each case
 * so the expected separators are fixed. At builds TDateTime values from calendar fields through
 * EncodeDateTime. The span tests run every case in both orders, so the helpers must not depend on
 * which end comes first.
 */
#include "util/Text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <locale>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

namespace orvel {
namespace {

// These are the exact alphabets each CharSet flag must yield, in the same order as the flag
// combinations below.
const std::string Upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
const std::string Lower = "abcdefghijklmnopqrstuvwxyz";
const std::string Digits = "0123456789";
const std::string Symbols = "+-_!@#$%^&*/";

TEST(RandomText, DrawsFromExactlyTheChosenAlphabets) {
  struct Case {
    unsigned sets;
    std::string alphabet;
  } cases[] = {
      {CharSetUpper, Upper},
      {CharSetLower, Lower},
      {CharSetDigits, Digits},
      {CharSetSymbols, Symbols},
      {CharSetUpper | CharSetDigits, Upper + Digits},
      {CharSetUpper | CharSetLower | CharSetDigits | CharSetSymbols, Upper + Lower + Digits + Symbols},
  };
  // With all 74 characters allowed, a given character is missed by 20000 draws with probability
  // (73/74)^20000, about e^-270.
  for (const auto& c : cases) {
    // Long enough that a character missing from the draws means it cannot be drawn.
    const std::string text = RandomText(20000, c.sets);
    ASSERT_EQ(text.size(), 20000u);
    const std::set<char> seen(text.begin(), text.end());
    EXPECT_EQ(seen, std::set<char>(c.alphabet.begin(), c.alphabet.end())) << "sets " << c.sets;
  }
}

TEST(RandomText, IsRoughlyUniform) {
  // With the ±1000 bounds, a failure points to a biased generator rather than bad luck.
  const std::string text = RandomText(100000, CharSetDigits);
  int counts[10] = {};
  for (char c : text) ++counts[c - '0'];
  for (int count : counts) {
    EXPECT_GT(count, 9000);  // expected 10000, standard deviation about 95
    EXPECT_LT(count, 11000);
  }
}

TEST(RandomText, CallsDiffer) {
  // Two 10-character draws from 36 characters match by chance with probability 36^-10, so equal
  // results would point to repeated generator state.
  EXPECT_NE(RandomText(10, CharSetUpper | CharSetDigits), RandomText(10, CharSetUpper | CharSetDigits));
}

// A length of zero returns an empty string even with an empty set mask. A positive length with no
// known set bit throws.
TEST(RandomText, EmptyAndInvalidRequests) {
  EXPECT_EQ(RandomText(0, CharSetUpper), "");
  EXPECT_EQ(RandomText(0, 0), "");
  EXPECT_THROW(RandomText(1, 0), std::invalid_argument);
  EXPECT_THROW(RandomText(5, 16), std::invalid_argument);  // no known set
}

TEST(TextForms, Booleans) {
  EXPECT_EQ(BoolToText(true), "true");
  EXPECT_EQ(BoolToText(false), "false");
  EXPECT_EQ(BoolToYesNo(true), "yes");
  EXPECT_EQ(BoolToYesNo(false), "no");
}

// digits is a minimum width for the magnitude, with the sign placed ahead of the padding, and a
// width of zero or less adds no padding. The int64 minimum, whose magnitude cannot be negated
// within int64, still prints all 19 digits padded to 20.
TEST(TextForms, PadNumber) {
  struct Case {
    std::int64_t number;
    int digits;
    const char* expected;
  } cases[] = {
      {7, 2, "07"},
      {-7, 3, "-007"},
      {123, 2, "123"},
      {0, 3, "000"},
      {0, 0, "0"},
      {5, -1, "5"},
      {std::numeric_limits<std::int64_t>::min(), 20, "-09223372036854775808"},
  };
  for (const auto& c : cases) EXPECT_EQ(PadNumber(c.number, c.digits), c.expected) << c.number;
}

// Size texts depend on the user's locale; these run with a fixed one and restore the old.
class SizeText : public testing::Test {
protected:
  // LC_ALL is saved only if set, so TearDown can either restore it or unset it again.
  void SetUp() override {
    if (const char* old = std::getenv("LC_ALL")) saved_ = old;
    setenv("LC_ALL", "C", 1);
  }
  void TearDown() override {
    if (saved_)
      setenv("LC_ALL", saved_->c_str(), 1);
    else
      unsetenv("LC_ALL");
  }

private:
  std::optional<std::string> saved_;
};

// fromUnit is the unit the size is given in: 0 is B, 1 KB, 2 MB, 3 GB, 4 TB, 5 PB. The unit is
// chosen before rounding, so 1048575 B is 1023.999 KB and shows as "1024.00 KB", not "1.00 MB".
// Negative sizes scale by their magnitude.
TEST_F(SizeText, ChoosesTheUnitFromTheMagnitude) {
  struct Case {
    double size;
    int fromUnit;
    int decimals;
    const char* expected;
  } cases[] = {
      {0, 0, 2, "0.00 B"},
      {1023, 0, 2, "1023.00 B"},
      {1024, 0, 2, "1.00 KB"},
      {1048575, 0, 2, "1024.00 KB"},
      {1048576, 0, 2, "1.00 MB"},
      {1073741824.0, 0, 2, "1.00 GB"},
      {5.0 * 1073741824.0, 0, 2, "5.00 GB"},
      {3.0 * 1099511627776.0, 0, 2, "3072.00 GB"},  // never more than three steps up
      {-2048, 0, 2, "-2.00 KB"},
      {3000, 0, 0, "3 KB"},
      {2048, 1, 1, "2.0 MB"},
      {5e6, 4, 2, "4882.81 PB"},  // capped at the largest unit
      {12, 5, 2, "12.00 PB"},
  };
  for (const auto& c : cases) EXPECT_EQ(SizeToText(c.size, c.fromUnit, c.decimals), c.expected) << c.size;
}

// Converts between two given units by powers of 1024; for example, 1 KB as bytes is 1024. Target
// unit 6 and source unit -1 are both rejected.
TEST_F(SizeText, ConvertsBetweenGivenUnits) {
  EXPECT_EQ(SizeInUnitText(1, 1, 0, 1), "1024.0 B");
  EXPECT_EQ(SizeInUnitText(1536, 0, 1, 2), "1.50 KB");
  EXPECT_EQ(SizeInUnitText(1, 0, 2, 6), "0.000001 MB");
  EXPECT_EQ(SizeInUnitText(1234567890, 0, 0, 0), "1234567890 B");  // no grouping
  EXPECT_THROW(SizeInUnitText(1, 0, 6, 2), std::invalid_argument);
  EXPECT_THROW(SizeInUnitText(1, -1, 0, 2), std::invalid_argument);
}

// An unknown locale name falls back to a point separator instead of failing.
TEST_F(SizeText, UnknownLocaleFallsBackToPoint) {
  setenv("LC_ALL", "xx_NOWHERE.bogus", 1);
  EXPECT_EQ(SizeToText(1536, 0, 2), "1.50 KB");
}

// Skipped when the German locale cannot be built. Under that locale a comma is expected as the
// separator, with no thousands grouping, and 1234567890 B at 0 decimals rounds to "1 GB".
TEST_F(SizeText, UsesTheUsersDecimalSeparator) {
  try {
    std::locale probe("de_DE.UTF-8");
  } catch (const std::exception&) {
    GTEST_SKIP() << "locale de_DE.UTF-8 is not installed";
  }
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  EXPECT_EQ(SizeToText(1536, 0, 2), "1,50 KB");
  EXPECT_EQ(SizeToText(1234567890, 0, 0), "1 GB");
  EXPECT_EQ(SizeInUnitText(1234567, 0, 0, 1), "1234567,0 B");  // no grouping either
}

// The time fields default to zero, so a date can be given alone.
TDateTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int ms = 0) {
  return EncodeDateTime({year, month, day, hour, minute, second, ms});
}

// Comparing field by field lets a failure name both the differing part and the case label.
void ExpectParts(const TTimeSpanParts& actual, const TTimeSpanParts& expected, const std::string& label) {
  EXPECT_EQ(actual.Years, expected.Years) << label;
  EXPECT_EQ(actual.Months, expected.Months) << label;
  EXPECT_EQ(actual.Days, expected.Days) << label;
  EXPECT_EQ(actual.Hours, expected.Hours) << label;
  EXPECT_EQ(actual.Minutes, expected.Minutes) << label;
  EXPECT_EQ(actual.Seconds, expected.Seconds) << label;
  EXPECT_EQ(actual.Milliseconds, expected.Milliseconds) << label;
}

// The leap-day case must come out as exactly 4 years. The one-second and one-millisecond cases
// check that an exact boundary is not cut to one unit less.
TEST(SplitTimeSpan, Parts) {
  struct Case {
    const char* label;
    TDateTime from, to;
    TTimeSpanParts expected;
  } cases[] = {
      {"nothing", At(2025, 6, 1, 10), At(2025, 6, 1, 10), {}},
      {"all parts", At(2020, 3, 15, 10), At(2023, 5, 20, 12, 30, 45, 123), {3, 2, 5, 2, 30, 45, 123}},
      {"leap day to leap day", At(2020, 2, 29), At(2024, 2, 29), {4, 0, 0, 0, 0, 0, 0}},
      {"one second, no float error", At(2025, 6, 1, 10), At(2025, 6, 1, 10, 0, 1), {0, 0, 0, 0, 0, 1, 0}},
      {"one millisecond", At(2025, 6, 1, 10, 0, 0, 999), At(2025, 6, 1, 10, 0, 1), {0, 0, 0, 0, 0, 0, 1}},
      {"before 1899", At(1850, 1, 1), At(1850, 1, 3, 6), {0, 0, 2, 6, 0, 0, 0}},
      // 365.75 days reach a year of 365.25 days, but a calendar year from 1 January passes
      // 31 December; likewise 30.5 days and July.
      {"calendar year too long", At(2024, 1, 1), At(2024, 12, 31, 18), {0, 11, 30, 18, 0, 0, 0}},
      {"calendar month too long", At(2024, 7, 1), At(2024, 7, 31, 12), {0, 0, 30, 12, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    ExpectParts(SplitTimeSpan(c.from, c.to), c.expected, c.label);
    ExpectParts(SplitTimeSpan(c.to, c.from), c.expected, std::string(c.label) + ", swapped");
  }
}

// The long form adds "s" unless the count is exactly 1, so 0 and -1 are plural. The short form
// appends a suffix without a space, and both months and minutes use "m".
TEST(TimeSpanText, UnitNames) {
  struct Case {
    std::int64_t count;
    TTimeUnit unit;
    bool shortForm;
    const char* expected;
  } cases[] = {
      {1, TTimeUnit::Years, false, "1 Year"},
      {2, TTimeUnit::Years, false, "2 Years"},
      {1, TTimeUnit::Months, false, "1 Month"},
      {3, TTimeUnit::Months, true, "3m"},
      {2, TTimeUnit::Weeks, false, "2 Weeks"},
      {1, TTimeUnit::Weeks, true, "1w"},
      {1, TTimeUnit::Days, false, "1 Day"},
      {4, TTimeUnit::Days, true, "4d"},
      {0, TTimeUnit::Hours, false, "0 Hours"},
      {7, TTimeUnit::Hours, true, "7h"},
      {1, TTimeUnit::Minutes, false, "1 Minute"},
      {5, TTimeUnit::Minutes, true, "5m"},
      {-1, TTimeUnit::Seconds, false, "-1 Seconds"},
      {1, TTimeUnit::Seconds, true, "1s"},
      {1, TTimeUnit::Milliseconds, false, "1 Millisecond"},
      {250, TTimeUnit::Milliseconds, true, "250ms"},
  };
  for (const auto& c : cases) EXPECT_EQ(TimeUnitText(c.count, c.unit, c.shortForm), c.expected);
}

// Zero parts are dropped only before the first nonzero part; every smaller part then follows, even
// if zero. Seconds always appear and milliseconds only on request. 59.999 s without milliseconds
// shows "59 Seconds", so the remainder is cut, not rounded.
TEST(TimeSpanText, DropsOnlyLeadingZeroParts) {
  const TDateTime base = At(2025, 6, 1, 8);
  struct Case {
    TDateTime to;
    bool ms, shortForm;
    const char* expected;
  } cases[] = {
      {At(2025, 6, 1, 10, 0, 5), false, false, "2 Hours, 0 Minutes, 5 Seconds"},
      {At(2025, 6, 1, 10, 0, 5), false, true, "2h, 0m, 5s"},
      {At(2025, 6, 1, 8, 0, 1), false, false, "1 Second"},
      {base, false, false, "0 Seconds"},
      {base, true, false, "0 Seconds, 0 Milliseconds"},
      {base, true, true, "0s, 0ms"},
      {At(2025, 6, 1, 8, 0, 59, 999), false, false, "59 Seconds"},
      {At(2025, 6, 2, 8), false, false, "1 Day, 0 Hours, 0 Minutes, 0 Seconds"},
      {At(2025, 6, 1, 8, 1, 0, 1), true, false, "1 Minute, 0 Seconds, 1 Millisecond"},
      {At(2028, 8, 6, 10, 30, 45, 123), true, false,
       "3 Years, 2 Months, 5 Days, 2 Hours, 30 Minutes, 45 Seconds, 123 Milliseconds"},
      {At(2028, 8, 6, 10, 30, 45, 123), true, true, "3y, 2m, 5d, 2h, 30m, 45s, 123ms"},
      {At(2028, 6, 1, 8), false, false, "3 Years, 0 Months, 0 Days, 0 Hours, 0 Minutes, 0 Seconds"},
      // 365 days are less than a year of 365.25 days.
      {At(2026, 6, 1, 8), false, false, "11 Months, 31 Days, 0 Hours, 0 Minutes, 0 Seconds"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TimeSpanText(base, c.to, c.ms, c.shortForm), c.expected);
    EXPECT_EQ(TimeSpanText(c.to, base, c.ms, c.shortForm), c.expected) << "swapped";
  }
}

}  // namespace
}  // namespace orvel
