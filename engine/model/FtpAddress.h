#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvel {

// The parts of an FTP location text "port$user:password@host/path".
struct TFtpAddress {
  static constexpr std::uint16_t DefaultPort = 21;

  std::string UserName;
  std::string Password;
  std::string Host;
  std::uint16_t Port = DefaultPort;
  std::string Path;  // from the first "/" of the text on; empty when it has none

  // Takes a location text apart at the first occurrence of each separator; a missing or invalid
  // port gives DefaultPort.
  static TFtpAddress Parse(std::string_view text);
  // The same server and account at `path` (one leading "/" of it is dropped, one is put back).
  TFtpAddress WithPath(std::string_view path) const;
  // The location text "%D$%S:%S@%S/%S"; one leading "/" of the path is dropped.
  std::string Text() const;

  bool operator==(const TFtpAddress&) const = default;
};

}  // namespace orvel
