/*
 * Tests the SNTP client, QuerySntp, and SyncTimeWithServer against the fake server, a hand-written
 * IPv6 responder and, when it is available, a real chronyd. TRecordingClock stands in for the
 * platform clock, so clock changes are recorded and never applied. Timing checks bound the results
 * by readings of system_clock taken before and after each call. GetTimeServer is checked against
 * configuration files in a temporary directory.
 */
#include "engine/time/NetworkTime.h"

#include "engine/tests/time/FakeSntpServer.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// Passed to posix_spawn so chronyd inherits the test's environment.
extern char** environ;

namespace orvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using namespace std::chrono_literals;
using orvel::testing::Correct;
using orvel::testing::GetTimestamp;
using orvel::testing::NtpTimestamp;
using orvel::testing::PutTimestamp;
using orvel::testing::TAnswer;
using orvel::testing::TempDir;
using orvel::testing::TFakeNtpServer;
using orvel::testing::TLoopbackSocket;
using orvel::testing::TSpoil;

double Seconds(system_clock::duration d) { return duration<double>(d).count(); }

// Records what the engine would set the clock to; the machine's clock stays as it is.
class TRecordingClock : public platform::TSystemClock {
public:
  explicit TRecordingClock(bool accept = true) : accept_(accept) {}
  // Each call is recorded, even when the change is refused.
  bool SetTime(system_clock::time_point utc) override {
    Calls.push_back(utc);
    return accept_;
  }
  std::vector<system_clock::time_point> Calls;

private:
  bool accept_;
};

// Seconds in a year of 365.25 days. Twenty of them is 631152000 s.
constexpr double Year = 365.25 * 86400;

TEST(NetworkTime, OffsetAndDelayFromTheAnswer) {
  const struct {
    const char* name;
    double shift;
  } cases[] = {
      {"ahead", 1000.25},
      {"behind", -3600.5},
      {"level", 0},
      // Far enough ahead that the server's timestamps have wrapped past February 2036.
      {"across the 2036 wrap", 20 * Year},
  };
  for (const auto& c : cases) {
    // A fresh server for each case, sending one correct answer to each request.
    TFakeNtpServer server(duration<double>(c.shift), {Correct});
    const auto before = system_clock::now();
    const TSntpResult result = QuerySntp(server.Host(), 5s);
    const auto after = system_clock::now();
    ASSERT_TRUE(result.Answered) << c.name << ": " << result.Error;
    EXPECT_EQ(server.Requests(), 1) << c.name;
    // 27 is 3 << 3 | 3: leap 0, version 3 and client mode 3 in the layout the fake server uses for
    // its answers.
    EXPECT_EQ(server.RequestHeader(), 27) << c.name;
    // The exchange happened within [before, after], so the delay lies within it too, and the
    // offset differs from the real shift by at most half the delay.
    EXPECT_GE(result.DelaySeconds, -1e-6) << c.name;
    EXPECT_LE(result.DelaySeconds, Seconds(after - before) + 1e-6) << c.name;
    EXPECT_NEAR(result.OffsetSeconds, c.shift, result.DelaySeconds / 2 + 1e-6) << c.name;
    // The server time must lie between before + shift and after + shift.
    EXPECT_GE(Seconds(result.ServerTime - before), c.shift - 1e-6) << c.name;
    EXPECT_LE(Seconds(result.ServerTime - after), c.shift + 1e-6) << c.name;
    EXPECT_TRUE(result.Error.empty()) << c.name << ": " << result.Error;
  }
}

TEST(NetworkTime, SyncSetsTheClockToServerTime) {
  TFakeNtpServer server(duration<double>(1000.25), {Correct});
  TRecordingClock clock;
  const auto before = system_clock::now();
  EXPECT_TRUE(SyncTimeWithServer(server.Host(), clock));
  const auto after = system_clock::now();
  // Exactly one clock change for one successful sync.
  ASSERT_EQ(clock.Calls.size(), 1u);
  // now + offset, where "now" and the offset's error both lie within the call.
  const double slack = Seconds(after - before) + 1e-6;
  EXPECT_GE(Seconds(clock.Calls[0] - before), 1000.25 - slack);
  EXPECT_LE(Seconds(clock.Calls[0] - after), 1000.25 + slack);
}

TEST(NetworkTime, RefusedClockChangeIsNoSuccess) {
  TFakeNtpServer server(duration<double>(5), {Correct});
  TRecordingClock clock(false);
  // The clock is still asked once. Its refusal alone turns the result into failure.
  EXPECT_FALSE(SyncTimeWithServer(server.Host(), clock));
  EXPECT_EQ(clock.Calls.size(), 1u);
}

TEST(NetworkTime, UnusableAnswersAreRejected) {
  const struct {
    const char* name;
    TSpoil spoil;
  } cases[] = {
      {"client mode", [](TAnswer& a) { a.Mode = 3; }},
      {"symmetric active mode", [](TAnswer& a) { a.Mode = 1; }},
      {"kiss-o'-death", [](TAnswer& a) { a.Stratum = 0; a.RefId = "RATE"; }},
      {"unsynchronised stratum", [](TAnswer& a) { a.Stratum = 16; }},
      {"leap alarm", [](TAnswer& a) { a.Leap = 3; }},
      {"another request's originate", [](TAnswer& a) { a.Originate += 1; }},
      {"zero originate", [](TAnswer& a) { a.Originate = 0; }},
      {"short packet", [](TAnswer& a) { a.Length = 47; }},
      {"no transmit time", [](TAnswer& a) { a.Transmit = 0; }},
  };
  // Each case's only answer is unusable, so the client waits out the short timeout.
  // SyncTimeWithServer sends its own request and gets the same spoiled answer.
  for (const auto& c : cases) {
    TFakeNtpServer server(duration<double>(1000), {c.spoil});
    TRecordingClock clock;
    const TSntpResult result = QuerySntp(server.Host(), 300ms);
    EXPECT_FALSE(result.Answered) << c.name;
    EXPECT_FALSE(result.Error.empty()) << c.name;
    EXPECT_FALSE(SyncTimeWithServer(server.Host(), clock, 300ms)) << c.name;
    EXPECT_TRUE(clock.Calls.empty()) << c.name;
  }
}

TEST(NetworkTime, KissCodeIsInTheError) {
  TFakeNtpServer server(duration<double>(0), {[](TAnswer& a) { a.Stratum = 0; a.RefId = "DENY"; }});
  const TSntpResult result = QuerySntp(server.Host(), 300ms);
  EXPECT_FALSE(result.Answered);
  // A stratum-0 answer's RefId must reach the error text.
  EXPECT_NE(result.Error.find("DENY"), std::string::npos) << result.Error;
}

// A stray datagram (a late answer to an earlier request, a short one) does not end the wait:
// the real answer that follows it still counts.
TEST(NetworkTime, StrayDatagramBeforeTheAnswerIsSkipped) {
  // The first datagram's originate is exactly one NTP second (2^32 units) early and the second is
  // only 20 bytes long. Only the third, correct, one may be accepted.
  TFakeNtpServer server(duration<double>(42),
                        {[](TAnswer& a) { a.Originate -= 1ull << 32; },
                         [](TAnswer& a) { a.Length = 20; }, Correct});
  const TSntpResult result = QuerySntp(server.Host(), 5s);
  ASSERT_TRUE(result.Answered) << result.Error;
  EXPECT_NEAR(result.OffsetSeconds, 42, result.DelaySeconds / 2 + 1e-6);
}

TEST(NetworkTime, SilentServerTimesOut) {
  // Requests queue on this socket unread, so no answer ever comes and only the timeout ends the
  // wait.
  TLoopbackSocket silent;  // bound, never reads
  TRecordingClock clock;
  const TSntpResult result = QuerySntp(silent.Host(), 300ms);
  EXPECT_FALSE(result.Answered);
  EXPECT_FALSE(result.Error.empty());
  EXPECT_FALSE(SyncTimeWithServer(silent.Host(), clock, 300ms));
  EXPECT_TRUE(clock.Calls.empty());
}

TEST(NetworkTime, UnusableHostsFailWithAReason) {
  TLoopbackSocket closed;
  // Taken while the port is still bound, so it names a port that was free a moment ago.
  const std::string closedPort = closed.Host();
  closed.Close();  // nothing listens there now: the kernel reports the port unreachable
  // Empty host, missing address, unclosed bracket, junk after the bracket, empty port, port 0,
  // port above 65535, non-numeric port, and a port with nothing listening.
  const std::string cases[] = {
      "", ":123", "[::1", "[::1]x", "127.0.0.1:", "127.0.0.1:0", "127.0.0.1:65536",
      "127.0.0.1:12a", closedPort,
  };
  for (const auto& host : cases) {
    TRecordingClock clock;
    const TSntpResult result = QuerySntp(host, 300ms);
    EXPECT_FALSE(result.Answered) << host;
    EXPECT_FALSE(result.Error.empty()) << host;
    EXPECT_FALSE(SyncTimeWithServer(host, clock, 300ms)) << host;
    EXPECT_TRUE(clock.Calls.empty()) << host;
  }
}

TEST(NetworkTime, HostForms) {
  TFakeNtpServer server(duration<double>(7), {Correct});
  const std::string port = server.Host().substr(server.Host().find(':') + 1);
  // The bracketed form must also be accepted for an IPv4 address.
  for (const std::string& host : {"127.0.0.1:" + port, "[127.0.0.1]:" + port}) {
    const TSntpResult result = QuerySntp(host, 5s);
    EXPECT_TRUE(result.Answered) << host << ": " << result.Error;
  }
}

TEST(NetworkTime, Ipv6Loopback) {
  const int fd = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  socklen_t size = sizeof address;
  // Binding ::1 with port 0 lets the kernel choose the port. Without IPv6 loopback the test is
  // skipped, after the descriptor is closed.
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    if (fd >= 0) close(fd);
    GTEST_SKIP() << "no IPv6 loopback on this machine";
  }
  // Answer one request by hand: the echo of the request with server fields filled in.
  std::thread answerer([fd] {
    std::vector<std::uint8_t> packet(48);
    sockaddr_in6 from{};
    socklen_t fromSize = sizeof from;
    pollfd wait{fd, POLLIN, 0};
    // Waits at most 5 s and answers only a datagram of exactly 48 bytes.
    if (poll(&wait, 1, 5000) != 1 ||
        recvfrom(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&from),
                 &fromSize) != 48)
      return;
    const std::uint64_t now = NtpTimestamp(system_clock::now());
    // The request's transmit time becomes the originate, so the client can match the answer.
    // Receive and transmit are this machine's time, so the offset comes out near zero.
    PutTimestamp(packet, 24, GetTimestamp(packet, 40));
    PutTimestamp(packet, 32, now);
    PutTimestamp(packet, 40, now);
    // Leap 0, version 3, server mode 4. Byte 1 sets stratum 1.
    packet[0] = 3 << 3 | 4;
    packet[1] = 1;
    sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&from), fromSize);
  });
  const std::string port = std::to_string(ntohs(address.sin6_port));
  const TSntpResult result = QuerySntp("[::1]:" + port, 5s);
  // The thread is joined before fd is closed, so the socket stays open for as long as the answerer
  // can use it.
  answerer.join();
  close(fd);
  EXPECT_TRUE(result.Answered) << result.Error;
}

TEST(NetworkTime, TimeServerFromConfigurationElseDefault) {
  TempDir dir;
  const std::string timesyncd = dir / "timesyncd.conf";
  const std::string chrony = dir / "chrony.conf";
  // With neither file present, both choices fall back to the default.
  EXPECT_EQ(GetTimeServer(false, timesyncd, chrony), DefaultTimeServer);
  EXPECT_EQ(GetTimeServer(true, timesyncd, chrony), DefaultTimeServer);
  orvel::testing::WriteFile(chrony, "pool pool.example iburst\n");
  EXPECT_EQ(GetTimeServer(false, timesyncd, chrony), "pool.example");
  // The chrony file gives one server, so the true choice still gets the default.
  EXPECT_EQ(GetTimeServer(true, timesyncd, chrony), DefaultTimeServer);
  orvel::testing::WriteFile(timesyncd, "[Time]\nNTP=one.example two.example\n");
  EXPECT_EQ(GetTimeServer(false, timesyncd, chrony), "one.example");
  // The timesyncd NTP= list is preferred over chrony. false takes its first entry and true takes
  // its second.
  EXPECT_EQ(GetTimeServer(true, timesyncd, chrony), "two.example");
}

// chronyd from the distribution, serving its own clock on a loopback port. -x keeps it from
// touching the system clock.
class TChronyServer {
public:
  static std::optional<std::string> Program() {
    // The first executable path found wins.
    for (const char* path : {"/usr/sbin/chronyd", "/usr/bin/chronyd", "/sbin/chronyd"})
      if (access(path, X_OK) == 0) return path;
    return std::nullopt;
  }

  explicit TChronyServer(const std::string& program) {
    {
      // The probe is closed at the end of this block, so chronyd can bind the port it found.
      TLoopbackSocket probe;  // a port that is free right now
      port_ = probe.Port();
    }
    const fs::path conf = dir_ / "chrony.conf";
    orvel::testing::WriteFile(conf, "port " + std::to_string(port_) + "\n" +
                                        "bindaddress 127.0.0.1\n"
                                        "cmdport 0\n"
                                        "bindcmdaddress /\n"
                                        "local stratum 1\n"
                                        "allow 127.0.0.1\n"
                                        "driftfile " + (dir_ / "drift").string() + "\n" +
                                        "pidfile " + (dir_ / "chronyd.pid").string() + "\n");
    const std::string log = (dir_ / "chronyd.log").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // stderr is pointed at the same log file as stdout.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<std::string> args = {program, "-x", "-d", "-u", "root", "-f", conf.string()};
    std::vector<char*> argv;
    // argv holds pointers into args, so args must outlive posix_spawn. It does, since both are
    // locals of this constructor.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int status = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (status != 0) throw std::runtime_error("cannot start " + program);
  }

  ~TChronyServer() {
    // pid_ is -1 when WaitUntilServing has already reaped an ended chronyd.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      // Waiting reaps the process, so no zombie outlives the test.
      waitpid(pid_, nullptr, 0);
    }
  }

  std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string Log() const {
    try {
      // An empty string when the log cannot be read, so a failure message can still be printed.
      return orvel::testing::ReadFile(dir_ / "chronyd.log");
    } catch (const std::exception&) {
      return {};
    }
  }

  // Asks until chronyd answers: it needs a moment to open its port. Gives up after 5 s or
  // when chronyd has ended.
  TSntpResult WaitUntilServing() {
    const auto deadline = steady_clock::now() + 5s;
    for (;;) {
      TSntpResult result = QuerySntp(Host(), 200ms);
      if (result.Answered || steady_clock::now() > deadline) return result;
      // WNOHANG only checks whether chronyd has exited. If it has, pid_ becomes -1 so the
      // destructor neither signals nor waits.
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return result;
      }
      std::this_thread::sleep_for(50ms);  // a refused port answers at once
    }
  }

private:
  TempDir dir_;
  int port_ = 0;
  pid_t pid_ = -1;
};

TEST(NetworkTime, RealNtpServer) {
  // chronyd is started with -u root, so the test needs root.
  if (geteuid() != 0) GTEST_SKIP() << "chronyd needs root to start";
  const auto program = TChronyServer::Program();
  if (!program) GTEST_SKIP() << "chronyd is not installed (Debian package chrony)";
  TChronyServer server(*program);
  const auto before = system_clock::now();
  const TSntpResult ready = server.WaitUntilServing();
  // The chronyd log is printed to explain why it never answered.
  ASSERT_TRUE(ready.Answered) << ready.Error << "\nchronyd log:\n" << server.Log();

  const TSntpResult result = QuerySntp(server.Host(), 5s);
  const auto after = system_clock::now();
  ASSERT_TRUE(result.Answered) << result.Error;
  // Server and client read the same clock.
  EXPECT_LT(std::abs(result.OffsetSeconds), 1.0);
  EXPECT_GE(result.DelaySeconds, 0.0);
  EXPECT_LT(result.DelaySeconds, 1.0);
  EXPECT_GT(Seconds(result.ServerTime - before), -1.0);
  EXPECT_LT(Seconds(result.ServerTime - after), 1.0);

  TRecordingClock clock;
  const auto syncBefore = system_clock::now();
  EXPECT_TRUE(SyncTimeWithServer(server.Host(), clock));
  const auto syncAfter = system_clock::now();
  ASSERT_EQ(clock.Calls.size(), 1u);
  // The clock is set to roughly now, within a second of the call.
  EXPECT_GT(Seconds(clock.Calls[0] - syncBefore), -1.0);
  EXPECT_LT(Seconds(clock.Calls[0] - syncAfter), 1.0);
}

}  // namespace
}  // namespace orvel
