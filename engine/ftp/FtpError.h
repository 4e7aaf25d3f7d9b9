#pragma once

#include <stdexcept>
#include <string>

namespace orvel {

// Why an FTP operation failed, as far as the connection can tell.
enum class TFtpFailure { Unknown, TimedOut, ConnectionClosed };

class TFtpError : public std::runtime_error {
public:
  TFtpError(const std::string& message, TFtpFailure failure) : std::runtime_error(message), failure_(failure) {}
  TFtpFailure Failure() const { return failure_; }

private:
  TFtpFailure failure_;
};

}  // namespace orvel
