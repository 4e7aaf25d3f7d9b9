// `time` against a small SNTP server on 127.0.0.1; the clock is never set.
#include "cli/tests/CliProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <regex>
#include <stdexcept>
#include <thread>

namespace orvel::cli::testing {
namespace {

using namespace std::chrono;

// A UDP socket on a free port of 127.0.0.1.
class TUdpSocket {
public:
  TUdpSocket() : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      throw std::runtime_error("cannot bind a UDP socket on 127.0.0.1");
    port_ = ntohs(address.sin_port);
  }
  ~TUdpSocket() { close(fd_); }
  TUdpSocket(const TUdpSocket&) = delete;
  TUdpSocket& operator=(const TUdpSocket&) = delete;
  int Fd() const { return fd_; }
  std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }

private:
  int fd_;
  int port_ = 0;
};

std::uint64_t NtpTimestamp(system_clock::time_point time) {
  const auto ns = duration_cast<nanoseconds>(time.time_since_epoch()).count();
  const std::int64_t secs = ns / 1000000000;
  const auto frac = static_cast<std::uint64_t>(ns - secs * 1000000000);
  return (std::uint64_t{static_cast<std::uint32_t>(secs + 2208988800LL)} << 32) | ((frac << 32) / 1000000000);
}

void Put(std::uint8_t* at, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<std::uint8_t>(value >> (56 - 8 * i));
}

// Answers every request as a stratum-2 server whose clock runs `shift` ahead.
class TSntpServer {
public:
  explicit TSntpServer(duration<double> shift)
      : shift_(duration_cast<system_clock::duration>(shift)), thread_([this] { Serve(); }) {}
  ~TSntpServer() {
    stop_ = true;
    thread_.join();
  }
  std::string Host() const { return socket_.Host(); }

private:
  void Serve() {
    while (!stop_) {
      pollfd wait{socket_.Fd(), POLLIN, 0};
      if (poll(&wait, 1, 50) <= 0) continue;
      std::uint8_t request[48];
      sockaddr_in from{};
      socklen_t size = sizeof from;
      if (recvfrom(socket_.Fd(), request, sizeof request, 0, reinterpret_cast<sockaddr*>(&from), &size) < 48) continue;
      const std::uint64_t received = NtpTimestamp(system_clock::now() + shift_);
      std::uint8_t answer[48] = {};
      answer[0] = 0 << 6 | 3 << 3 | 4;  // no leap warning, version 3, server
      answer[1] = 2;
      std::copy(request + 40, request + 48, answer + 24);  // originate: the client's transmit time
      Put(answer + 16, received);
      Put(answer + 32, received);
      Put(answer + 40, NtpTimestamp(system_clock::now() + shift_));
      sendto(socket_.Fd(), answer, sizeof answer, 0, reinterpret_cast<sockaddr*>(&from), size);
    }
  }

  TUdpSocket socket_;
  system_clock::duration shift_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(CliTime, PrintsOffsetAndDelayOfTheServer) {
  for (const double shift : {250.5, -3600.25}) {
    TSntpServer server{duration<double>(shift)};
    const TRunResult result = RunCli({"time", "--server", server.Host()});
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    std::smatch offset, delay;
    ASSERT_TRUE(std::regex_search(result.Out, offset, std::regex("offset ([-+0-9.]+) s"))) << result.Out;
    ASSERT_TRUE(std::regex_search(result.Out, delay, std::regex("delay ([0-9.]+) s"))) << result.Out;
    EXPECT_GE(std::stod(delay[1]), 0.0);
    // The offset is off by at most half the round trip.
    EXPECT_NEAR(std::stod(offset[1]), shift, std::stod(delay[1]) / 2 + 1e-3) << result.Out;
    EXPECT_NE(result.Out.find(server.Host()), std::string::npos) << result.Out;
    EXPECT_EQ(result.Out.find("clock set"), std::string::npos);
  }
}

TEST(CliTime, NoAnswerGivesExitOne) {
  TUdpSocket silent;  // bound, never answers
  const TRunResult result = RunCli({"time", "--server", silent.Host()});
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_EQ(result.Out, "");
  EXPECT_NE(result.Err.find("no answer from the time server " + silent.Host()), std::string::npos) << result.Err;
}

}  // namespace
}  // namespace orvel::cli::testing
