/*
 * Implements the real clock over the system time and std::this_thread::sleep_for, and hands out
 * one shared instance created on first use.
 */
#include "engine/service/Clock.h"

#include <thread>

namespace orvel {

TDateTime TSystemTimeClock::Now() { return orvel::Now(); }

void TSystemTimeClock::Sleep(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

std::shared_ptr<TClock> SystemTimeClock() {
  static const auto clock = std::make_shared<TSystemTimeClock>();
  return clock;
}

}  // namespace orvel
