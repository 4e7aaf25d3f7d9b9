#pragma once

#include <stdexcept>
#include <string>

namespace orvel {

// An operation on a location that its run found unreachable (or holds offline). Every operation
// on such a location's storage fails with this, whatever the storage would answer meanwhile.
class TLocationUnreachable : public std::runtime_error {
public:
  explicit TLocationUnreachable(const std::string& location)
      : std::runtime_error("The location \"" + location + "\" cannot be reached.") {}
};

}  // namespace orvel
