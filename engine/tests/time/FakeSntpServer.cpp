#include "engine/tests/time/FakeSntpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace orvel::testing {

using namespace std::chrono;

// The address keeps port 0, so the kernel picks a free port, and getsockname reads that port back.
// If socket fails, fd_ is negative and the check stops before bind.
TLoopbackSocket::TLoopbackSocket() : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    Close();
    throw std::runtime_error("cannot bind a UDP socket on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
}

void TLoopbackSocket::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

std::uint64_t NtpTimestamp(system_clock::time_point time) {
  const auto ns = duration_cast<nanoseconds>(time.time_since_epoch()).count();
  // Rounds toward minus infinity so frac stays in [0, 1e9). For example, ns = -1 gives secs = -1
  // and frac = 999999999.
  const std::int64_t secs = ns / 1000000000 - (ns % 1000000000 < 0 ? 1 : 0);
  const auto frac = static_cast<std::uint64_t>(ns - secs * 1000000000);
  // The cast to 32 bits takes the seconds modulo 2^32, which is how times after the 2036 wrap come
  // out.
  const auto ntpSecs = static_cast<std::uint32_t>(secs + 2208988800LL);
  // frac is below 2^30, so frac << 32 fits in 64 bits. Half a second (5e8 ns) gives a fraction of
  // 2^31.
  return (std::uint64_t{ntpSecs} << 32) | ((frac << 32) / 1000000000);
}

void PutTimestamp(std::vector<std::uint8_t>& packet, std::size_t at, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) packet[at + i] = static_cast<std::uint8_t>(value >> (56 - 8 * i));
}

std::uint64_t GetTimestamp(const std::vector<std::uint8_t>& packet, std::size_t at) {
  std::uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value = (value << 8) | packet[at + i];
  return value;
}

const TSpoil Correct = [](TAnswer&) {};

TFakeNtpServer::TFakeNtpServer(duration<double> shift, std::vector<TSpoil> answers)
    : shift_(duration_cast<system_clock::duration>(shift)), answers_(std::move(answers)) {
  // The pipe must exist before the thread starts, because Serve polls its read end from its first
  // iteration.
  if (pipe2(stop_, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  thread_ = std::thread([this] { Serve(); });
}

TFakeNtpServer::~TFakeNtpServer() {
  (void)!write(stop_[1], "x", 1);
  thread_.join();
  close(stop_[0]);
  close(stop_[1]);
}

void TFakeNtpServer::Serve() {
  for (;;) {
    pollfd waits[2] = {{socket_.Fd(), POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (poll(waits, 2, -1) < 0 || waits[1].revents) return;
    std::vector<std::uint8_t> request(512);
    sockaddr_in from{};
    socklen_t fromSize = sizeof from;
    const ssize_t n = recvfrom(socket_.Fd(), request.data(), request.size(), 0,
                               reinterpret_cast<sockaddr*>(&from), &fromSize);
    // Taken right after the datagram arrives, before any length check, so every answer to this
    // request shares one receive time.
    const std::uint64_t received = NtpTimestamp(system_clock::now() + shift_);
    // Requests that are too short are neither counted nor answered.
    if (n < 48) continue;
    header_ = request[0];
    ++requests_;
    for (const auto& spoil : answers_) {
      TAnswer answer;
      answer.Originate = GetTimestamp(request, 40);
      answer.Receive = received;
      // Read again for each answer, so later datagrams carry later transmit times.
      answer.Transmit = NtpTimestamp(system_clock::now() + shift_);
      spoil(answer);
      // The buffer holds at least 48 bytes so the field writes below stay in bounds. sendto sends
      // only answer.Length bytes, which truncates the datagram when Length is below 48.
      std::vector<std::uint8_t> packet(std::max<std::size_t>(answer.Length, 48));
      // Packs leap into bits 7-6, version into bits 5-3 and mode into bits 2-0. The defaults 0, 3,
      // 4 give 28.
      packet[0] = static_cast<std::uint8_t>(answer.Leap << 6 | answer.Version << 3 | answer.Mode);
      packet[1] = static_cast<std::uint8_t>(answer.Stratum);
      packet[2] = 6;                                 // poll
      packet[3] = static_cast<std::uint8_t>(-20);    // precision
      for (std::size_t i = 0; i < 4 && i < answer.RefId.size(); ++i)
        packet[12 + i] = static_cast<std::uint8_t>(answer.RefId[i]);
      PutTimestamp(packet, 16, answer.Receive);      // reference
      PutTimestamp(packet, 24, answer.Originate);
      PutTimestamp(packet, 32, answer.Receive);
      PutTimestamp(packet, 40, answer.Transmit);
      sendto(socket_.Fd(), packet.data(), answer.Length, 0,
             reinterpret_cast<sockaddr*>(&from), fromSize);
    }
  }
}

}  // namespace orvel::testing
