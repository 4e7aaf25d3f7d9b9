#pragma once

#include <stdexcept>
#include <string>

namespace orvel {

// A failed update check, download or hand-over; the message is English and fit to show.
class TUpdateError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

}  // namespace orvel
