#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "util/DateTime.h"

namespace orvel {

// Where the engine's time and its waits come from. The real clock reads the system clock and
// sleeps; tests drive a manual one, so schedules and waits need no real time.
class TClock {
public:
  virtual ~TClock() = default;
  virtual TDateTime Now() = 0;  // local time
  virtual void Sleep(std::chrono::milliseconds duration) = 0;
};

class TSystemTimeClock : public TClock {
public:
  TDateTime Now() override;
  void Sleep(std::chrono::milliseconds duration) override;
};

std::shared_ptr<TClock> SystemTimeClock();

}  // namespace orvel
