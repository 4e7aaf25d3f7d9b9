#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvel {

struct TVersion {
  std::uint32_t Major = 0, Minor = 0, Maintenance = 0, Build = 0;

  bool IsEmpty() const;
  std::string ToString() const;  // "0.10.0.0"
  // Separator "." if present, else ",", else "-", else none; the first four parts become the
  // numbers, further parts are ignored, missing ones stay 0. Throws std::invalid_argument when a
  // used part is not a whole number that fits 32 bits (the version is then all zero).
  void Parse(std::string_view from);
  int CompareTo(const TVersion& other) const;  // -1, 0, 1
  bool NewerThan(const TVersion& other) const;

  friend bool operator==(const TVersion&, const TVersion&) = default;
};

}  // namespace orvel
