/*
 * Formats values for display: random strings, padded numbers, byte sizes in 1024-based units, and
 * spans between two TDateTime values. SizeToText picks a unit and hands over to SizeInUnitText.
 * TimeSpanText gets its parts from SplitTimeSpan. SplitTimeSpan first counts years and months by
 * average length, then corrects them with calendar steps through Advance, and finally splits the
 * rest exactly in milliseconds. RandomText draws from one generator per thread.
 */
#include "util/Text.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <locale>
#include <random>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace orvel {
namespace {

constexpr std::int64_t MSecsPerDayInt = 86'400'000;
// 365.25 and 30.4375 days, exact in milliseconds, so the split needs no floating point.
constexpr std::int64_t MSecsPerYear = 31'557'600'000;
// MSecsPerYear / 12, so twelve average months make exactly one average year.
constexpr std::int64_t MSecsPerMonth = 2'629'800'000;

constexpr const char* UnitNames[] = {"B", "KB", "MB", "GB", "TB", "PB"};
// Highest index into UnitNames; SizeToText caps its target unit here.
constexpr int MaxUnit = 5;

std::mt19937_64& RandomEngine() {
  // Seeded once per thread from the system's cryptographic source; no locking needed.
  thread_local std::mt19937_64 engine = [] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }();
  return engine;
}

char UserDecimalPoint() {
  try {
    return std::use_facet<std::numpunct<char>>(std::locale("")).decimal_point();
  } catch (const std::exception&) {
    return '.';  // an unknown LANG must not break size texts
  }
}

// Rounded to the nearest millisecond rather than truncated, so floating error in the day fraction
// cannot turn exactly one second into 999 ms.
std::int64_t SpanMs(TDateTime from, TDateTime to) { return std::llround((to - from) * MSecsPerDay); }

// `from` moved on by `count` steps of `monthsPerStep` calendar months. A calendar year or month
// can be longer than the average used to count it; when the move would pass `to`, one step fewer
// is taken, so no later part turns negative.
TDateTime Advance(TDateTime from, TDateTime to, std::int64_t& count, int monthsPerStep) {
  for (; count > 0; --count) {
    // Every try starts from the original `from` with the whole month count. A day clamped by a
    // short month (31 to 28) therefore does not carry into the later months.
    const TDateTime advanced = IncMonth(from, static_cast<int>(count * monthsPerStep));
    if (SpanMs(advanced, to) >= 0) return advanced;
  }
  return from;
}

}  // namespace

std::string RandomText(int length, unsigned charSets) {
  // A zero or negative length returns before the alphabet is checked, so no character set is
  // needed then.
  if (length <= 0) return {};
  std::string alphabet;
  if (charSets & CharSetUpper) alphabet += "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  if (charSets & CharSetLower) alphabet += "abcdefghijklmnopqrstuvwxyz";
  if (charSets & CharSetDigits) alphabet += "0123456789";
  if (charSets & CharSetSymbols) alphabet += "+-_!@#$%^&*/";
  if (alphabet.empty()) throw std::invalid_argument("RandomText: no character set selected");
  // The range is inclusive, 0 .. size-1. With all four sets the alphabet has 26 + 26 + 10 + 12 =
  // 74 characters.
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  auto& engine = RandomEngine();
  std::string result(static_cast<std::size_t>(length), '\0');
  for (char& c : result) c = alphabet[pick(engine)];
  return result;
}

std::string BoolToText(bool value) { return value ? "true" : "false"; }

std::string BoolToYesNo(bool value) { return value ? "yes" : "no"; }

// `digits` counts only the digits and the sign comes on top: PadNumber(-5, 3) gives "-005". A
// number already longer than `digits` is left as it is.
std::string PadNumber(std::int64_t number, int digits) {
  // Unsigned magnitude, so the most negative value has one too.
  const std::uint64_t magnitude =
      number < 0 ? ~static_cast<std::uint64_t>(number) + 1 : static_cast<std::uint64_t>(number);
  std::string text = std::to_string(magnitude);
  if (static_cast<int>(text.size()) < digits) text.insert(0, static_cast<std::size_t>(digits) - text.size(), '0');
  if (number < 0) text.insert(0, 1, '-');
  return text;
}

std::string SizeInUnitText(double size, int fromUnit, int toUnit, int decimals) {
  if (fromUnit < 0 || fromUnit > MaxUnit || toUnit < 0 || toUnit > MaxUnit)
    throw std::invalid_argument("SizeInUnitText: unit out of range");
  // A negative exponent multiplies: 3 with fromUnit 2 (MB) and toUnit 1 (KB) gives 3 / 1024^-1 =
  // 3072.
  const double value = size / std::pow(1024.0, toUnit - fromUnit);
  // Written in the classic locale (no grouping), then given the user's decimal separator.
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << std::fixed << std::setprecision(decimals < 0 ? 0 : decimals) << value;
  std::string text = out.str();
  // std::fixed output holds at most one '.', and none when decimals is 0, so nothing else needs
  // replacing.
  if (const auto point = text.find('.'); point != std::string::npos) text[point] = UserDecimalPoint();
  return text + " " + UnitNames[toUnit];
}

// The unit is chosen from the magnitude in fromUnit units, at most three steps up. For example,
// 1536 bytes with decimals 1 gives "1.5 KB" (with the user's separator). A negative size is judged
// by its absolute value.
std::string SizeToText(double size, int fromUnit, int decimals) {
  const double magnitude = std::fabs(size);
  int steps = 3;
  if (magnitude < 1024.0)
    steps = 0;
  else if (magnitude < 1048576.0)
    steps = 1;
  else if (magnitude < 1073741824.0)
    steps = 2;
  // A value of 2,000,000 given in TB (unit 4) asks for two steps, unit 6, and is capped to PB.
  return SizeInUnitText(size, fromUnit, std::min(fromUnit + steps, MaxUnit), decimals);
}

TTimeSpanParts SplitTimeSpan(TDateTime from, TDateTime to) {
  // A reversed pair is swapped, so both orders describe the same span.
  if (from > to) std::swap(from, to);
  TTimeSpanParts parts;
  // Years are counted first by average length, then Advance corrects them. The month count that
  // follows thus starts from a real calendar date.
  parts.Years = SpanMs(from, to) / MSecsPerYear;
  from = Advance(from, to, parts.Years, 12);
  // For example, Jan 1 00:00 to Jan 31 11:00 is 2,631,600,000 ms, which is one average month.
  // Advance then finds Feb 1 lies past `to`, takes zero months, and the result is 30 days 11
  // hours.
  parts.Months = SpanMs(from, to) / MSecsPerMonth;
  from = Advance(from, to, parts.Months, 1);

  // After the calendar steps, the rest is split by fixed lengths of 86,400,000, 3,600,000, 60,000
  // and 1000 ms.
  std::int64_t rest = SpanMs(from, to);
  parts.Days = rest / MSecsPerDayInt;
  rest %= MSecsPerDayInt;
  parts.Hours = rest / 3'600'000;
  rest %= 3'600'000;
  parts.Minutes = rest / 60'000;
  rest %= 60'000;
  parts.Seconds = rest / 1000;
  parts.Milliseconds = rest % 1000;
  return parts;
}

std::string TimeUnitText(std::int64_t count, TTimeUnit unit, bool shortForm) {
  struct Names {
    const char* singular;
    const char* plural;
    const char* shortName;
  };
  static constexpr Names names[] = {
      {"Year", "Years", "y"},     {"Month", "Months", "m"},   {"Week", "Weeks", "w"},
      {"Day", "Days", "d"},       {"Hour", "Hours", "h"},     {"Minute", "Minutes", "m"},
      {"Second", "Seconds", "s"}, {"Millisecond", "Milliseconds", "ms"},
  };
  // The table follows TTimeUnit's declaration order, which this cast relies on. A new unit must
  // take the same position in both.
  const Names& name = names[static_cast<int>(unit)];
  if (shortForm) return std::to_string(count) + name.shortName;
  // Only a count of exactly 1 is singular: 0 gives "0 Days", 1 gives "1 Day". The short form has
  // no space, as in "5m".
  return std::to_string(count) + " " + (count == 1 ? name.singular : name.plural);
}

std::string TimeSpanText(TDateTime from, TDateTime to, bool showMilliseconds, bool shortForm) {
  const TTimeSpanParts parts = SplitTimeSpan(from, to);
  const std::pair<std::int64_t, TTimeUnit> leading[] = {
      {parts.Years, TTimeUnit::Years}, {parts.Months, TTimeUnit::Months},   {parts.Days, TTimeUnit::Days},
      {parts.Hours, TTimeUnit::Hours}, {parts.Minutes, TTimeUnit::Minutes},
  };
  std::string text;
  bool started = false;
  for (const auto& [count, unit] : leading) {
    // Leading zero units are skipped, but once one unit is non-zero every smaller one is written.
    // For example, 2 days, 5 minutes and 3 seconds gives "2 Days, 0 Hours, 5 Minutes, 3 Seconds".
    // Seconds always appear, so an empty span reads "0 Seconds".
    started = started || count != 0;
    if (started) text += TimeUnitText(count, unit, shortForm) + ", ";
  }
  text += TimeUnitText(parts.Seconds, TTimeUnit::Seconds, shortForm);
  if (showMilliseconds) text += ", " + TimeUnitText(parts.Milliseconds, TTimeUnit::Milliseconds, shortForm);
  return text;
}

}  // namespace orvel
