/*
 * Tests the day-number date type. It checks encoding and decoding against known day numbers, month
 * arithmetic that clamps the day, and conversion to and from the system clock and timespec in
 * local time. It also checks the text form in the user's locale. Tests that change TZ or the
 * locale set them back at the end.
 */
#include "util/DateTime.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

namespace orvel {
namespace {

// Day 0 is 30 Dec 1899 and whole days count forward; the fraction is the time of day, so noon on 1
// Jan 2000 is 36526.5 and 6:00 adds .25.
TEST(DateTime, EncodeKnownDays) {
  struct Case {
    TDateTimeParts parts;
    double expected;
  } cases[] = {
      {{1899, 12, 30, 0, 0, 0, 0}, 0.0},
      {{1900, 1, 1, 0, 0, 0, 0}, 2.0},
      {{2000, 1, 1, 12, 0, 0, 0}, 36526.5},
      {{2026, 12, 13, 6, 0, 0, 0}, 46369.25},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(EncodeDateTime(c.parts), c.expected) << c.parts.Year;
    // Decoding the expected number must give the same fields back, so each case checks both
    // directions.
    const TDateTimeParts back = DecodeDateTime(c.expected);
    EXPECT_EQ(back.Year, c.parts.Year);
    EXPECT_EQ(back.Month, c.parts.Month);
    EXPECT_EQ(back.Day, c.parts.Day);
    EXPECT_EQ(back.Hour, c.parts.Hour);
  }
}

TEST(DateTime, DecodeKeepsMilliseconds) {
  // The last millisecond of 29 Feb in a leap year must not roll over into March.
  const TDateTime value = EncodeDateTime({2024, 2, 29, 23, 59, 59, 999});
  const TDateTimeParts parts = DecodeDateTime(value);
  EXPECT_EQ(parts.Day, 29);
  EXPECT_EQ(parts.Second, 59);
  EXPECT_EQ(parts.Millisecond, 999);
}

TEST(DateTime, IncMonthClampsTheDay) {
  const TDateTime jan31 = EncodeDateTime({2023, 1, 31, 10, 30, 0, 0});
  // 31 Jan 2023 plus one month is 28 Feb. Minus two months is 30 Nov 2022, the day clamped to
  // November's 30. And 29 Feb 2024 plus 12 months is 28 Feb 2025.
  const TDateTimeParts feb = DecodeDateTime(IncMonth(jan31, 1));
  EXPECT_EQ(feb.Month, 2);
  EXPECT_EQ(feb.Day, 28);
  EXPECT_EQ(feb.Hour, 10);
  const TDateTimeParts back = DecodeDateTime(IncMonth(jan31, -2));
  EXPECT_EQ(back.Year, 2022);
  EXPECT_EQ(back.Month, 11);
  EXPECT_EQ(back.Day, 30);
  EXPECT_EQ(DecodeDateTime(IncMonth(EncodeDateTime({2024, 2, 29}), 12)).Day, 28);
}

TEST(DateTime, SystemClockRoundTripsInLocalTime) {
  setenv("TZ", "Europe/Berlin", 1);
  // tzset makes the C library read TZ again; it is called after unsetenv for the same reason. In
  // July Berlin is two hours ahead of UTC, so 14:00:00.250 local is 12:00:00.250 UTC.
  tzset();
  const TDateTime summer = EncodeDateTime({2025, 7, 1, 14, 0, 0, 250});
  const auto point = ToSystemClock(summer);
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(point.time_since_epoch()).count(),
            1751371200250LL);  // 12:00:00.250 UTC
  EXPECT_DOUBLE_EQ(FromSystemClock(point), summer);
  const std::timespec fileTime = ToTimespec(summer);
  EXPECT_DOUBLE_EQ(FromTimespec(fileTime), summer);
  unsetenv("TZ");
  tzset();
}

TEST(DateTime, NowIsCloseToTheSystemClock) {
  const TDateTime now = Now();
  const auto back = ToSystemClock(now);
  const auto diff = std::chrono::system_clock::now() - back;
  // Two seconds leave room for the time between the two clock reads.
  EXPECT_LT(std::chrono::abs(diff), std::chrono::seconds(2));
}

TEST(DateTime, TextRoundTripsInTheUsersFormat) {
  for (const char* locale : {"C", "C.UTF-8", "en_US.UTF-8", "de_DE.UTF-8"}) {
    // A locale that is not installed is skipped. Both the process locale and the LC_ALL variable
    // are set, so either way of finding the user's format sees this locale.
    if (!std::setlocale(LC_ALL, locale)) continue;  // not installed here
    setenv("LC_ALL", locale, 1);
    const TDateTime value = EncodeDateTime({2026, 3, 4, 17, 5, 9, 0});
    const std::string text = DateTimeToText(value);
    const auto back = TextToDateTime(text);
    ASSERT_TRUE(back.has_value()) << locale << ": " << text;
    EXPECT_DOUBLE_EQ(*back, value) << locale << ": " << text;
  }
  std::setlocale(LC_ALL, "C");
  unsetenv("LC_ALL");
}

TEST(DateTime, MidnightIsWrittenAsTheDateAlone) {
  const TDateTime midnight = EncodeDateTime({2026, 5, 1});
  const std::string text = DateTimeToText(midnight);
  // No ':' in the text means no time part was written.
  EXPECT_EQ(text.find(':'), std::string::npos) << text;
  ASSERT_TRUE(TextToDateTime(text).has_value()) << text;
  EXPECT_DOUBLE_EQ(*TextToDateTime(text), midnight);
}

TEST(DateTime, TextKeepsTheCentury) {
  setenv("LC_ALL", "C", 1);
  for (const TDateTime value : {0.0, EncodeDateTime({1950, 1, 2, 3, 4, 5}), EncodeDateTime({2071, 7, 8, 9, 10, 11})}) {
    const std::string text = DateTimeToText(value);
    ASSERT_TRUE(TextToDateTime(text).has_value()) << text;
    EXPECT_DOUBLE_EQ(*TextToDateTime(text), value) << text;
  }
  // In the C locale the date is month/day/four-digit year, so day 0 prints as 12/30/1899.
  EXPECT_EQ(DateTimeToText(0), "12/30/1899");
  // Text written with a two-digit year by older versions still reads.
  EXPECT_DOUBLE_EQ(*TextToDateTime("03/04/26 17:05:09"), EncodeDateTime({2026, 3, 4, 17, 5, 9}));
  unsetenv("LC_ALL");
}

TEST(DateTime, GarbageTextIsRejected) {
  // An empty text, plain words, an impossible month and day, and trailing text after a valid date
  // all give no value.
  for (const char* text : {"", "yesterday", "13/45/26 10:00:00", "03/04/26 10:00:00 trailing"})
    EXPECT_FALSE(TextToDateTime(text).has_value()) << text;
}

}  // namespace
}  // namespace orvel
