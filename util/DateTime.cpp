/*
 * Converts between TDateTime day counts, calendar parts, system-clock times, file times and locale
 * text. EncodeDateTime and DecodeDateTime do the calendar arithmetic on whole days and
 * milliseconds. The clock and timespec conversions pass through localtime_r and mktime, so they
 * read and produce local wall-clock time. Text conversion uses the user's locale and a date format
 * with a four-digit year, both cached per thread until the locale environment variables change.
 */
#include "util/DateTime.h"

#include <langinfo.h>
#include <locale.h>

#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <locale>
#include <sstream>

namespace orvel {
namespace {

constexpr std::int64_t MSecsPerDayInt = 86'400'000;
// Days from 1970-01-01 to 1899-12-30.
constexpr std::int64_t EpochOffsetDays = -25'569;

// Howard Hinnant's days-from-civil and civil-from-days, proleptic Gregorian.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2));
}

// month runs from 1 to 12; years divisible by 4 are leap except centuries not divisible by 400, so
// February has 28 days in 1900 and 29 in 2000.
int DaysInMonth(int year, int month) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

// The environment that picks the user's locale; reading a locale is costly, so the results below
// are kept until it changes.
std::string LocaleKey() {
  std::string key;
  // A change in any of these variables changes the key and makes LocaleData read the locale again;
  // an unset variable counts as empty.
  for (const char* name : {"LC_ALL", "LC_TIME", "LC_NUMERIC", "LANG"}) {
    const char* value = std::getenv(name);
    key += value ? value : "";
    key += '\n';
  }
  return key;
}

// The user's date format with a four-digit year: the plain "%x" of some locales (C, POSIX) writes
// two digits, which would turn "never" (1899) into 1999 and lose the century of every date.
std::string ReadDateFormat() {
  locale_t user = newlocale(LC_ALL_MASK, "", nullptr);
  if (!user) user = newlocale(LC_ALL_MASK, "C", nullptr);
  std::string format = user ? nl_langinfo_l(D_FMT, user) : "%m/%d/%y";
  if (user) freelocale(user);
  // Each "%y" becomes "%Y"; the search resumes at the changed spot, which no longer matches, so
  // each occurrence is changed once.
  for (auto at = format.find("%y"); at != std::string::npos; at = format.find("%y", at)) format[at + 1] = 'Y';
  return format.empty() ? "%m/%d/%Y" : format;
}

std::locale ReadUserLocale() {
  try {
    return std::locale("");
  } catch (const std::exception&) {
    return std::locale::classic();  // an unknown LANG must not break date text
  }
}

struct TLocaleData {
  std::string key;
  std::locale locale;
  std::string dateFormat;
};

const TLocaleData& LocaleData() {
  // thread_local needs no lock; the starting key is one character long, while LocaleKey always
  // returns at least four, so the first call always loads.
  thread_local TLocaleData data{"\x01", std::locale::classic(), {}};
  std::string key = LocaleKey();
  if (key != data.key) data = {std::move(key), ReadUserLocale(), ReadDateFormat()};
  return data;
}

std::locale UserLocale() { return LocaleData().locale; }
std::string DateFormat() { return LocaleData().dateFormat; }

std::tm LocalParts(std::time_t seconds) {
  std::tm parts{};
  localtime_r(&seconds, &parts);
  return parts;
}

TDateTime FromLocalTm(const std::tm& parts, int milliseconds) {
  return EncodeDateTime({parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min,
                         parts.tm_sec, milliseconds});
}

std::tm ToLocalTm(const TDateTimeParts& parts) {
  std::tm tm{};
  tm.tm_year = parts.Year - 1900;
  tm.tm_mon = parts.Month - 1;
  tm.tm_mday = parts.Day;
  tm.tm_hour = parts.Hour;
  tm.tm_min = parts.Minute;
  tm.tm_sec = parts.Second;
  tm.tm_isdst = -1;
  return tm;
}

}  // namespace

TDateTime EncodeDateTime(const TDateTimeParts& p) {
  const std::int64_t days = DaysFromCivil(p.Year, static_cast<unsigned>(p.Month), static_cast<unsigned>(p.Day)) -
                            EpochOffsetDays;
  // For 1970-01-01 12:00, days is 0 - (-25569) = 25569 and ms is 43,200,000, giving 25569.5.
  const std::int64_t ms = ((static_cast<std::int64_t>(p.Hour) * 60 + p.Minute) * 60 + p.Second) * 1000 + p.Millisecond;
  return static_cast<double>(days) + static_cast<double>(ms) / MSecsPerDay;
}

TDateTimeParts DecodeDateTime(TDateTime value) {
  // Rounds to the nearest millisecond rather than truncating, so a value a hair below a whole
  // millisecond keeps it.
  const std::int64_t total = std::llround(value * MSecsPerDay);
  std::int64_t days = total / MSecsPerDayInt;
  std::int64_t ms = total % MSecsPerDayInt;
  // Division truncates toward zero, so a negative remainder moves one day back: -0.25 gives days 0
  // and ms -21,600,000, then days -1 and ms 64,800,000, which decodes to 1899-12-29 18:00.
  if (ms < 0) {
    ms += MSecsPerDayInt;
    --days;
  }
  TDateTimeParts parts;
  CivilFromDays(days + EpochOffsetDays, parts.Year, parts.Month, parts.Day);
  parts.Millisecond = static_cast<int>(ms % 1000);
  parts.Second = static_cast<int>(ms / 1000 % 60);
  parts.Minute = static_cast<int>(ms / 60000 % 60);
  parts.Hour = static_cast<int>(ms / 3600000);
  return parts;
}

TDateTime Now() { return FromSystemClock(std::chrono::system_clock::now()); }

TDateTime FromSystemClock(std::chrono::system_clock::time_point point) {
  const auto ms = std::chrono::floor<std::chrono::milliseconds>(point.time_since_epoch()).count();
  // Floor division: ms = -1 gives seconds -1 and a millisecond part of 999, never a negative
  // millisecond.
  const std::int64_t seconds = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
  return FromLocalTm(LocalParts(static_cast<std::time_t>(seconds)), static_cast<int>(ms - seconds * 1000));
}

std::chrono::system_clock::time_point ToSystemClock(TDateTime localTime) {
  const TDateTimeParts parts = DecodeDateTime(localTime);
  std::tm tm = ToLocalTm(parts);
  const std::time_t seconds = mktime(&tm);
  return std::chrono::system_clock::time_point(std::chrono::seconds(seconds) +
                                               std::chrono::milliseconds(parts.Millisecond));
}

TDateTime FromTimespec(const std::timespec& time) {
  return FromLocalTm(LocalParts(time.tv_sec), static_cast<int>(time.tv_nsec / 1'000'000));
}

std::timespec ToTimespec(TDateTime localTime) {
  const TDateTimeParts parts = DecodeDateTime(localTime);
  std::tm tm = ToLocalTm(parts);
  std::timespec result{};
  result.tv_sec = mktime(&tm);
  result.tv_nsec = static_cast<long>(parts.Millisecond) * 1'000'000;
  return result;
}

TDateTime IncMonth(TDateTime value, int months) {
  TDateTimeParts parts = DecodeDateTime(value);
  // Counts months from year 0, so carries across years come out of one division: 2024-01-31 plus 1
  // gives index 24289, year 2024, month 2, and the day is clamped to 29.
  const int index = parts.Year * 12 + (parts.Month - 1) + months;
  // Floor division for negative indexes: -1 gives year -1 and month 12.
  parts.Year = index >= 0 ? index / 12 : (index - 11) / 12;
  parts.Month = index - parts.Year * 12 + 1;
  parts.Day = std::min(parts.Day, DaysInMonth(parts.Year, parts.Month));
  return EncodeDateTime(parts);
}

std::string DateTimeToText(TDateTime value) {
  const TDateTimeParts parts = DecodeDateTime(value);
  std::tm tm = ToLocalTm(parts);
  // The weekday is filled in because put_time may print it; 1970-01-01 is day 0 and gets 4,
  // Thursday, and adding 11 keeps negative remainders from going below zero.
  tm.tm_wday = static_cast<int>((DaysFromCivil(parts.Year, static_cast<unsigned>(parts.Month),
                                               static_cast<unsigned>(parts.Day)) % 7 + 11) % 7);
  std::ostringstream text;
  text.imbue(UserLocale());
  // Like the usual date-time text: exactly midnight is written as the date alone.
  const bool midnight = parts.Hour == 0 && parts.Minute == 0 && parts.Second == 0 && parts.Millisecond == 0;
  const std::string date = DateFormat();
  // Zero ("never") decodes to 1899-12-30 at midnight and so is written as that date alone.
  text << std::put_time(&tm, (midnight ? date : date + " %X").c_str());
  return text.str();
}

namespace {

bool ParseWith(const std::string& text, const char* format, std::tm& tm) {
  // tm is reset so fields set by a failed earlier format do not carry into this one.
  tm = std::tm{};
  std::istringstream in(text);
  in.imbue(UserLocale());
  in >> std::get_time(&tm, format);
  if (in.fail()) return false;
  in >> std::ws;
  // Only whitespace may follow the parsed text; anything else makes this format fail.
  return in.eof();
}

}  // namespace

std::optional<TDateTime> TextToDateTime(const std::string& text) {
  std::tm tm{};
  const std::string date = DateFormat();
  // A year below 100 read by the four-digit format is a two-digit year of an older file.
  const auto fullYear = [&](const char* format) { return ParseWith(text, format, tm) && tm.tm_year + 1900 >= 100; };
  // Tried in order: the four-digit format with and without the time, then the locale's plain %x
  // forms, which read the two-digit years of older files.
  if (!fullYear((date + " %X").c_str()) && !fullYear(date.c_str()) && !ParseWith(text, "%x %X", tm) &&
      !ParseWith(text, "%x", tm))
    return std::nullopt;
  // get_time can accept a day the month does not have, such as February 31, so the day and month
  // are checked here.
  if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > DaysInMonth(tm.tm_year + 1900, tm.tm_mon + 1))
    return std::nullopt;
  return FromLocalTm(tm, 0);
}

}  // namespace orvel
