#pragma once

#include <stdexcept>
#include <string>

namespace orvel {

// A read or write of the content of a location that its run found unreachable (or holds
// offline), whatever the storage would answer meanwhile. Asked whether it is there, such a
// location says no, and a file's facts say the file is missing.
class TLocationUnreachable : public std::runtime_error {
public:
  explicit TLocationUnreachable(const std::string& location)
      : std::runtime_error("The location \"" + location + "\" cannot be reached.") {}
};

}  // namespace orvel
