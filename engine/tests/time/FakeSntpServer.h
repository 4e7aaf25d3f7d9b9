#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace orvel::testing {

// A UDP socket bound to a free port on 127.0.0.1.
class TLoopbackSocket {
public:
  TLoopbackSocket();
  ~TLoopbackSocket() { Close(); }
  TLoopbackSocket(const TLoopbackSocket&) = delete;
  TLoopbackSocket& operator=(const TLoopbackSocket&) = delete;
  void Close();
  int Fd() const { return fd_; }
  int Port() const { return port_; }
  std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }

private:
  int fd_;
  int port_ = 0;
};

// NTP timestamp of a time point: seconds since 1900 modulo 2^32, then 32 bits of fraction.
std::uint64_t NtpTimestamp(std::chrono::system_clock::time_point time);
// Big-endian 64-bit timestamps at byte offset `at` of a packet.
void PutTimestamp(std::vector<std::uint8_t>& packet, std::size_t at, std::uint64_t value);
std::uint64_t GetTimestamp(const std::vector<std::uint8_t>& packet, std::size_t at);

// The fields of one answer, filled in as a correct server would before a case spoils them.
struct TAnswer {
  int Leap = 0;
  int Version = 3;
  int Mode = 4;
  int Stratum = 2;
  std::string RefId = "TEST";
  std::uint64_t Originate = 0;
  std::uint64_t Receive = 0;
  std::uint64_t Transmit = 0;
  std::size_t Length = 48;
};
using TSpoil = std::function<void(TAnswer&)>;
// Leaves the answer as a correct server sends it.
extern const TSpoil Correct;

// A small SNTP server on 127.0.0.1 whose clock runs `shift` ahead of this machine's. To each
// request it sends one datagram per entry of `answers`, in order.
class TFakeNtpServer {
public:
  TFakeNtpServer(std::chrono::duration<double> shift, std::vector<TSpoil> answers);
  ~TFakeNtpServer();
  TFakeNtpServer(const TFakeNtpServer&) = delete;
  TFakeNtpServer& operator=(const TFakeNtpServer&) = delete;
  std::string Host() const { return socket_.Host(); }
  int Requests() const { return requests_; }
  // The first byte of the last request.
  int RequestHeader() const { return header_; }

private:
  void Serve();

  TLoopbackSocket socket_;
  std::chrono::system_clock::duration shift_;
  std::vector<TSpoil> answers_;
  int stop_[2] = {-1, -1};
  std::atomic<int> requests_{0};
  std::atomic<int> header_{0};
  std::thread thread_;
};

}  // namespace orvel::testing
