#pragma once

#include <chrono>
#include <string>

namespace orvel::platform {

// The one thing the engine needs of the system clock. Tests inject a recorder so the machine's
// clock is never touched.
class TSystemClock {
public:
  virtual ~TSystemClock();
  // Sets the clock to `utc`; false when the system refuses.
  virtual bool SetTime(std::chrono::system_clock::time_point utc) = 0;
};

// clock_settime(CLOCK_REALTIME): needs CAP_SYS_TIME, otherwise false (never throws).
class TRealSystemClock final : public TSystemClock {
public:
  bool SetTime(std::chrono::system_clock::time_point utc) override;
};

inline constexpr const char* TimesyncdConfPath = "/etc/systemd/timesyncd.conf";
inline constexpr const char* ChronyConfPath = "/etc/chrony/chrony.conf";

// The time server the system is set up to use: the first (`secondary`: the second) entry of
// systemd-timesyncd's NTP= list (the file, then its "<file>.d/*.conf" drop-ins), else the first
// (second) `server`/`pool` of chrony's configuration. Whichever of the two names any server is
// the one asked; empty when it has no such entry or neither does.
std::string ConfiguredTimeServer(bool secondary, const std::string& timesyncdConf = TimesyncdConfPath,
                                 const std::string& chronyConf = ChronyConfPath);

}  // namespace orvel::platform
