#pragma once

#include <chrono>
#include <ctime>
#include <optional>
#include <string>

namespace orvel {

// Days since 30 December 1899 00:00 local time; the fraction is the time of day.
// Zero means "never".
using TDateTime = double;

constexpr double HoursPerDay = 24.0;
constexpr double MSecsPerDay = 86400000.0;

struct TDateTimeParts {
  int Year = 1899, Month = 12, Day = 30;
  int Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};

TDateTime EncodeDateTime(const TDateTimeParts& parts);
TDateTimeParts DecodeDateTime(TDateTime value);

// Local wall-clock time now (millisecond precision).
TDateTime Now();
// A point of the system clock seen in the local time zone, and back.
TDateTime FromSystemClock(std::chrono::system_clock::time_point point);
std::chrono::system_clock::time_point ToSystemClock(TDateTime localTime);
// A file time (seconds and nanoseconds since the Unix epoch) in local time.
TDateTime FromTimespec(const std::timespec& time);
std::timespec ToTimespec(TDateTime localTime);

// Calendar months added; the day is clamped to the length of the target month, the time stays.
TDateTime IncMonth(TDateTime value, int months);

// The user's short date and long time ("%x %X" of the user's locale), as the INI files store
// dates, and the inverse. Seconds precision.
std::string DateTimeToText(TDateTime value);
std::optional<TDateTime> TextToDateTime(const std::string& text);

}  // namespace orvel
