/*
 * Makes one SNTP client exchange over UDP and sets a clock from its result. QuerySntp parses the
 * host text with SplitHost and opens a connected socket with Connect. It then sends a 48-byte
 * request whose transmit field holds the local send time t1 and polls until a deadline, letting
 * Check sort each datagram into discard, refuse or accept. From an accepted answer, the server
 * times t2 and t3 together with the local receive time t4 give the offset and delay. The timestamp
 * helpers convert between system_clock and 32.32 fixed point, and SetClockFromAnswer and the
 * SyncTime wrappers apply the offset to a TSystemClock.
 */
#include "engine/time/NetworkTime.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

namespace orvel {
namespace {

using namespace std::chrono;

// The fixed NTP header length: requests are exactly this size, and shorter answers are discarded.
constexpr std::size_t PacketSize = 48;
constexpr std::int64_t SecondsFrom1900To1970 = 2208988800;
constexpr double FixedPointOne = 4294967296.0;  // 2^32, one second in NTP timestamps

// NTP timestamps are 32.32 fixed point seconds since 1900 and wrap in February 2036; the seconds
// are simply taken modulo 2^32, so a clock past 2036 yields era-1 timestamps.
std::uint64_t ToNtp(system_clock::time_point time) {
  const auto sinceEpoch = duration_cast<nanoseconds>(time.time_since_epoch());
  // floor rather than truncation keeps the remainder below non-negative even for times before
  // 1970.
  const auto whole = floor<seconds>(sinceEpoch);
  const auto ntpSeconds = static_cast<std::uint32_t>(whole.count() + SecondsFrom1900To1970);
  const auto nanos = static_cast<std::uint64_t>((sinceEpoch - whole).count());
  // Worked: half a second past a whole second gives nanos 500000000, and (500000000 << 32) / 10^9
  // = 2^31, the fraction 0x80000000. nanos stays below 10^9 < 2^30, so the shift cannot overflow
  // 64 bits.
  const auto fraction = static_cast<std::uint32_t>((nanos << 32) / 1000000000u);
  return (static_cast<std::uint64_t>(ntpSeconds) << 32) | fraction;
}

// RFC 4330's era rule: with the top bit clear, the time lies after the 2036 wrap.
system_clock::time_point FromNtp(std::uint64_t timestamp) {
  std::int64_t secondsSince1900 = static_cast<std::int64_t>(timestamp >> 32);
  // Example: a seconds field of 0x00000010 has the top bit clear and becomes 2^32 + 16 seconds
  // since 1900, while 0x80000000 and above stay in the first era.
  if (secondsSince1900 < 0x80000000LL) secondsSince1900 += 0x100000000LL;
  const std::uint64_t fraction = timestamp & 0xFFFFFFFFu;
  // Adding 2^31 before the shift rounds to the nearest nanosecond, so 0x80000000 gives exactly
  // 500000000. fraction * 10^9 stays below 2^62, so nothing overflows.
  const auto nanos = static_cast<std::int64_t>((fraction * 1000000000u + 0x80000000u) >> 32);
  return system_clock::time_point(duration_cast<system_clock::duration>(
      seconds(secondsSince1900 - SecondsFrom1900To1970) + nanoseconds(nanos)));
}

// Difference of two timestamps less than 68 years apart, across the 2036 wrap as well.
double SecondsBetween(std::uint64_t later, std::uint64_t earlier) {
  // The unsigned subtraction wraps and the signed cast reads it as a signed distance. Example:
  // later 0x1_00000000 (one second past the wrap) minus earlier 0xFFFFFFFF_00000000 gives
  // 0x2_00000000, that is 2.0 seconds.
  return static_cast<double>(static_cast<std::int64_t>(later - earlier)) / FixedPointOne;
}

std::uint64_t ReadTimestamp(const std::uint8_t* bytes) {
  std::uint64_t value = 0;
  // Big-endian, since NTP fields travel in network byte order.
  for (int i = 0; i < 8; ++i) value = (value << 8) | bytes[i];
  return value;
}

void WriteTimestamp(std::uint8_t* bytes, std::uint64_t value) {
  // Mirror of ReadTimestamp: the lowest byte lands in bytes[7].
  for (int i = 7; i >= 0; --i, value >>= 8) bytes[i] = static_cast<std::uint8_t>(value & 0xFF);
}

struct TEndpoint {
  std::string Host;
  // Used when the text names no port.
  std::string Port = "123";
};

// "name", "name:port", "[v6]", "[v6]:port"; a bare IPv6 address (more than one colon) has no port.
std::optional<TEndpoint> SplitHost(const std::string& text, std::string& error) {
  TEndpoint endpoint;
  std::string rest;
  if (!text.empty() && text[0] == '[') {
    const auto close = text.find(']');
    if (close == std::string::npos) {
      error = "unclosed '[' in time server \"" + text + "\"";
      return std::nullopt;
    }
    endpoint.Host = text.substr(1, close - 1);
    rest = text.substr(close + 1);
    if (!rest.empty() && rest[0] != ':') {
      error = "unexpected text after ']' in time server \"" + text + "\"";
      return std::nullopt;
    }
  } else {
    const auto colon = text.find(':');
    // Exactly one colon means name:port. None or several leave the whole text as host, so
    // "fe80::1" keeps port 123.
    if (colon != std::string::npos && text.find(':', colon + 1) == std::string::npos) {
      endpoint.Host = text.substr(0, colon);
      rest = text.substr(colon);
    } else {
      endpoint.Host = text;
    }
  }
  // "", "[]" and ":123" all end here.
  if (endpoint.Host.empty()) {
    error = "no time server given";
    return std::nullopt;
  }
  if (!rest.empty()) {
    const std::string port = rest.substr(1);
    // At most five digits keeps std::stoi from throwing on a huge number. "0" and "70000" still
    // fail the range test, and "name:" gives an empty port and fails too.
    const bool digits = !port.empty() && port.size() <= 5 &&
                        port.find_first_not_of("0123456789") == std::string::npos;
    if (!digits || std::stoi(port) < 1 || std::stoi(port) > 65535) {
      error = "invalid port in time server \"" + text + "\"";
      return std::nullopt;
    }
    endpoint.Port = port;
  }
  return endpoint;
}

class TSocket {
public:
  TSocket() = default;
  explicit TSocket(int fd) : fd_(fd) {}
  ~TSocket() {
    if (fd_ >= 0) close(fd_);
  }
  TSocket(const TSocket&) = delete;
  TSocket& operator=(const TSocket&) = delete;
  TSocket(TSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  TSocket& operator=(TSocket&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int Fd() const { return fd_; }

private:
  int fd_ = -1;
};

// A connected UDP socket to the first address of `endpoint` that takes one; connecting makes
// the kernel drop datagrams from anyone else and report an unreachable port.
TSocket Connect(const TEndpoint& endpoint, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_protocol = IPPROTO_UDP;
  // SplitHost lets only digits through as the port, so no service-name lookup is needed.
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* addresses = nullptr;
  const int status = getaddrinfo(endpoint.Host.c_str(), endpoint.Port.c_str(), &hints, &addresses);
  if (status != 0) {
    // With EAI_SYSTEM the actual cause is in errno.
    error = "cannot resolve " + endpoint.Host + ": " +
            (status == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(status));
    return TSocket();
  }
  TSocket result;
  // Preset so an empty address list still leaves a message, and each failed candidate overwrites
  // it with its own errno text. On success the last text stays behind, which QuerySntp clears.
  error = "no address of " + endpoint.Host;
  for (const addrinfo* a = addresses; a; a = a->ai_next) {
    // A candidate whose connect fails is closed by its destructor before the next address is
    // tried.
    TSocket candidate(socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol));
    if (candidate.Fd() >= 0 && connect(candidate.Fd(), a->ai_addr, a->ai_addrlen) == 0) {
      result = std::move(candidate);
      break;
    }
    error = "cannot reach " + endpoint.Host + ": " + std::strerror(errno);
  }
  freeaddrinfo(addresses);
  return result;
}

enum class TVerdict { Accept, Discard, Refuse };

// Checks an answer as RFC 4330 asks. Datagrams that are not the answer to this request (short,
// not from a server, another originate time) are discarded and the wait goes on; an answer to
// this request that must not be used ends it.
TVerdict Check(const std::uint8_t* packet, std::size_t length, std::uint64_t sent,
               std::string& reason) {
  if (length < PacketSize) {
    reason = "answer too short (" + std::to_string(length) + " bytes)";
    return TVerdict::Discard;
  }
  // Leap indicator in the top two bits, mode in the low three.
  const int leap = packet[0] >> 6;
  const int mode = packet[0] & 7;
  const int stratum = packet[1];
  // 4 is a server answer, 5 a broadcast.
  if (mode != 4 && mode != 5) {
    reason = "answer not from a server (mode " + std::to_string(mode) + ")";
    return TVerdict::Discard;
  }
  // A server copies the request's transmit time into the originate field at byte 24, so a mismatch
  // marks a stale or unrelated datagram.
  if (ReadTimestamp(packet + 24) != sent) {
    reason = "answer to another request (originate time differs)";
    return TVerdict::Discard;
  }
  if (stratum == 0) {
    // Kiss-o'-death: the reference identifier carries the server's four-letter reason.
    std::string code;
    // Bytes 12 to 15 hold the code; non-printable bytes are dropped so the message stays readable.
    for (int i = 12; i < 16; ++i)
      if (packet[i] >= 0x20 && packet[i] < 0x7F) code += static_cast<char>(packet[i]);
    reason = "server refused to answer (kiss code \"" + code + "\")";
    return TVerdict::Refuse;
  }
  // Stratum above 15 or leap indicator 3 both mean the server's own clock is not synchronised.
  if (stratum > 15 || leap == 3) {
    reason = "server clock not synchronised (stratum " + std::to_string(stratum) + ", leap " +
             std::to_string(leap) + ")";
    return TVerdict::Refuse;
  }
  // t3 is read from this field, so a zero transmit time leaves nothing to compute with.
  if (ReadTimestamp(packet + 40) == 0) {
    reason = "answer without transmit time";
    return TVerdict::Refuse;
  }
  return TVerdict::Accept;
}

}  // namespace

TSntpResult QuerySntp(const std::string& host, milliseconds timeout) {
  TSntpResult result;
  const auto endpoint = SplitHost(host, result.Error);
  if (!endpoint) return result;
  const TSocket socket = Connect(*endpoint, result.Error);
  if (socket.Fd() < 0) return result;
  // Connect leaves a message even when it succeeds; clearing it means only later failures set
  // Error.
  result.Error.clear();

  std::array<std::uint8_t, PacketSize> request{};
  request[0] = 27;  // leap 0, version 3, mode 3 (client)
  // t1 is taken just before sending and written as the transmit time, which Check later compares
  // with the answer's originate field.
  const std::uint64_t t1 = ToNtp(system_clock::now());
  WriteTimestamp(request.data() + 40, t1);
  // MSG_NOSIGNAL keeps a send error from raising SIGPIPE.
  if (send(socket.Fd(), request.data(), request.size(), MSG_NOSIGNAL) < 0) {
    result.Error = "cannot send to " + host + ": " + std::strerror(errno);
    return result;
  }

  const auto deadline = steady_clock::now() + timeout;
  std::string rejected;
  // Room for extension fields and authenticators a server may append.
  std::array<std::uint8_t, 1024> answer{};
  for (;;) {
    // ceil makes 0.4 ms left wait 1 ms instead of 0, which would return at once and spin.
    const auto left = ceil<milliseconds>(deadline - steady_clock::now());
    if (left.count() <= 0) break;
    pollfd wait{socket.Fd(), POLLIN, 0};
    const int ready = poll(&wait, 1, static_cast<int>(left.count()));
    // The next pass recomputes the time left, so interruptions never extend the deadline.
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      result.Error = std::string("waiting for the answer failed: ") + std::strerror(errno);
      return result;
    }
    if (ready == 0) break;
    const ssize_t length = recv(socket.Fd(), answer.data(), answer.size(), 0);
    // Taken right after recv and before any checks, so parsing time does not inflate the measured
    // delay.
    const std::uint64_t t4 = ToNtp(system_clock::now());
    if (length < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      result.Error = "no answer from " + host + ": " + std::strerror(errno);
      return result;
    }
    std::string reason;
    switch (Check(answer.data(), static_cast<std::size_t>(length), t1, reason)) {
      case TVerdict::Discard:
        // Only the last discard reason is kept, to explain a later timeout.
        rejected = reason;
        continue;
      case TVerdict::Refuse:
        result.Error = reason;
        return result;
      case TVerdict::Accept:
        break;
    }
    const std::uint64_t t2 = ReadTimestamp(answer.data() + 32);
    const std::uint64_t t3 = ReadTimestamp(answer.data() + 40);
    result.Answered = true;
    // Worked: t1 = 100, t2 = 105, t3 = 105, t4 = 102 seconds give offset (5 + 3) / 2 = 4 (server
    // ahead) and delay 2 - 0 = 2.
    result.OffsetSeconds = (SecondsBetween(t2, t1) + SecondsBetween(t3, t4)) / 2;
    result.DelaySeconds = SecondsBetween(t4, t1) - SecondsBetween(t3, t2);
    result.ServerTime = FromNtp(t3);
    return result;
  }
  result.Error = "no answer from " + host + " within " + std::to_string(timeout.count()) + " ms";
  if (!rejected.empty()) result.Error += " (ignored: " + rejected + ")";
  return result;
}

bool SyncTimeWithServer(const std::string& host, platform::TSystemClock& clock,
                        milliseconds timeout) {
  return SetClockFromAnswer(QuerySntp(host, timeout), clock);
}

bool SetClockFromAnswer(const TSntpResult& answer, platform::TSystemClock& clock) {
  if (!answer.Answered) return false;
  // The cast truncates toward zero to the system_clock tick.
  const auto offset = duration_cast<system_clock::duration>(duration<double>(answer.OffsetSeconds));
  // The offset is added to the current time rather than to ServerTime, so time passed since the
  // answer arrived is not lost.
  return clock.SetTime(system_clock::now() + offset);
}

bool SyncTimeWithServer(const std::string& host) {
  platform::TRealSystemClock clock;
  // Uses the 5-second default timeout of the other overload.
  return SyncTimeWithServer(host, clock);
}

void SyncTimeToNetwork(platform::TSystemClock& clock) {
  SyncTimeWithServer(DefaultTimeServer, clock);
}

std::string GetTimeServer(bool secondary, const std::string& timesyncdConf,
                          const std::string& chronyConf) {
  std::string server = platform::ConfiguredTimeServer(secondary, timesyncdConf, chronyConf);
  return server.empty() ? DefaultTimeServer : server;
}

}  // namespace orvel
