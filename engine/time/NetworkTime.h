#pragma once

// Setting the computer's clock from a time server (SNTP, RFC 4330, client mode).

#include <chrono>
#include <string>

#include "platform/SystemClock.h"

namespace orvel {

// The public time server Windows asks by default.
inline constexpr const char* DefaultTimeServer = "time.windows.com";

struct TSntpResult {
  bool Answered = false;
  double OffsetSeconds = 0;  // server clock minus local clock
  double DelaySeconds = 0;   // round trip, less the server's own time
  std::chrono::system_clock::time_point ServerTime{};  // the server's transmit time
  std::string Error;         // why there is no usable answer
};

// One request to `host` ("name", "name:port", "1.2.3.4:port", "[::1]:port"; port 123 when
// none), waiting up to `timeout` for a valid answer. Never throws: failures come back as
// Answered false with Error set.
TSntpResult QuerySntp(const std::string& host,
                      std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Asks `host` and sets `clock` to the local time corrected by the measured offset. True only
// when the clock was set; no answer or a refused change leave it as it was.
bool SyncTimeWithServer(const std::string& host, platform::TSystemClock& clock,
                        std::chrono::milliseconds timeout = std::chrono::seconds(5));
bool SyncTimeWithServer(const std::string& host);
// Sets `clock` from an answer already received: asking again right away may be refused by servers
// that limit how often a client asks.
bool SetClockFromAnswer(const TSntpResult& answer, platform::TSystemClock& clock);

// Sets the clock from DefaultTimeServer; success and failure look the same to the caller.
void SyncTimeToNetwork(platform::TSystemClock& clock);

// The time server the system is configured to use, DefaultTimeServer when there is none.
std::string GetTimeServer(bool secondary,
                          const std::string& timesyncdConf = platform::TimesyncdConfPath,
                          const std::string& chronyConf = platform::ChronyConfPath);

}  // namespace orvel
