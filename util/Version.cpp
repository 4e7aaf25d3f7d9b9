/*
 * Parses, prints and compares versions made of four unsigned 32-bit numbers. Parse picks one
 * separator, splits off at most four parts and converts each with ToNumber, which accepts only
 * decimal digits. CompareTo orders field by field from Major to Build, and NewerThan builds on it.
 */
#include "util/Version.h"

#include <limits>
#include <stdexcept>
#include <vector>

namespace orvel {
namespace {

std::uint32_t ToNumber(std::string_view part) {
  if (part.empty()) throw std::invalid_argument("version part is empty");
  std::uint64_t value = 0;
  for (const char c : part) {
    if (c < '0' || c > '9') throw std::invalid_argument("version part \"" + std::string(part) + "\" is not a number");
    // The limit is checked after every digit, so value never exceeds 4,294,967,295 * 10 + 9. The
    // 64-bit accumulator therefore cannot wrap before the limit is caught.
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > std::numeric_limits<std::uint32_t>::max())
      throw std::invalid_argument("version part \"" + std::string(part) + "\" is too large");
  }
  return static_cast<std::uint32_t>(value);
}

int Compare(std::uint32_t a, std::uint32_t b) { return a < b ? -1 : a > b ? 1 : 0; }

}  // namespace

// Also true after a failed Parse, which leaves all four fields zero.
bool TVersion::IsEmpty() const { return Major == 0 && Minor == 0 && Maintenance == 0 && Build == 0; }

std::string TVersion::ToString() const {
  return std::to_string(Major) + "." + std::to_string(Minor) + "." + std::to_string(Maintenance) + "." +
         std::to_string(Build);
}

void TVersion::Parse(std::string_view from) {
  *this = TVersion{};
  char separator = '\0';
  // Only the first separator found in this order is used. "1,2.3" splits at '.', so its first part
  // "1,2" is not a number and Parse throws.
  for (const char candidate : {'.', ',', '-'}) {
    if (from.find(candidate) != std::string_view::npos) {
      separator = candidate;
      break;
    }
  }
  std::vector<std::string_view> parts;
  if (separator == '\0') {
    parts.push_back(from);
  } else {
    std::size_t start = 0;
    // Stops after four parts, so "1.2.3.4.5" gives "1", "2", "3", "4" and the rest is ignored. An
    // empty text, or a separator ending the text within the first four parts, leaves an empty part
    // that ToNumber rejects.
    while (parts.size() < 4) {
      const std::size_t end = from.find(separator, start);
      parts.push_back(from.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
  }
  // Built aside, so a failing part leaves the version all zero.
  TVersion parsed;
  std::uint32_t* const fields[] = {&parsed.Major, &parsed.Minor, &parsed.Maintenance, &parsed.Build};
  for (std::size_t i = 0; i < parts.size(); ++i) *fields[i] = ToNumber(parts[i]);
  *this = parsed;
}

int TVersion::CompareTo(const TVersion& other) const {
  // The order is numeric, not textual: 2.10 is newer than 2.9.
  if (const int c = Compare(Major, other.Major)) return c;
  if (const int c = Compare(Minor, other.Minor)) return c;
  if (const int c = Compare(Maintenance, other.Maintenance)) return c;
  return Compare(Build, other.Build);
}

// Only a strictly greater version counts; an equal one gives false.
bool TVersion::NewerThan(const TVersion& other) const { return CompareTo(other) == 1; }

}  // namespace orvel
