#pragma once

#include <cstdint>
#include <string>

#include "util/DateTime.h"

namespace orvel {

// Character sets of RandomText, combined with "|".
enum TCharSet : unsigned {
  CharSetUpper = 1,    // A-Z
  CharSetLower = 2,    // a-z
  CharSetDigits = 4,   // 0-9
  CharSetSymbols = 8,  // +-_!@#$%^&*/
};

// `length` characters drawn uniformly and independently from the joined alphabet, by a generator
// seeded from the operating system's cryptographic source. Throws std::invalid_argument when
// `charSets` selects no alphabet but characters are asked for.
std::string RandomText(int length, unsigned charSets);

std::string BoolToText(bool value);   // "true" / "false"
std::string BoolToYesNo(bool value);  // "yes" / "no"
std::string PadNumber(std::int64_t number, int digits);

// Units 0 "B" .. 5 "PB"; 1 KB = 1024 B. Decimals use the user's decimal separator.
std::string SizeInUnitText(double size, int fromUnit, int toUnit, int decimals);
std::string SizeToText(double size, int fromUnit, int decimals);

struct TTimeSpanParts {
  std::int64_t Years = 0, Months = 0, Days = 0, Hours = 0, Minutes = 0, Seconds = 0, Milliseconds = 0;
};
TTimeSpanParts SplitTimeSpan(TDateTime from, TDateTime to);

enum class TTimeUnit { Years, Months, Weeks, Days, Hours, Minutes, Seconds, Milliseconds };
std::string TimeUnitText(std::int64_t count, TTimeUnit unit, bool shortForm);
std::string TimeSpanText(TDateTime from, TDateTime to, bool showMilliseconds, bool shortForm);

}  // namespace orvel
