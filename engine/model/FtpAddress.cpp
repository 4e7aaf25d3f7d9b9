/*
 * Takes an FTP location text "port$user:password@host/path" apart and puts it back together. Parse
 * reads each part on its own, from the first occurrence of its separators anywhere in the text.
 * Text writes the parts back in the same order.
 */
#include "engine/model/FtpAddress.h"

#include <charconv>

#include "util/Format.h"

namespace orvel {
namespace {

// Text between the first `open` and the first `close`; empty unless both exist.
std::string Between(std::string_view text, char open, char close) {
  const auto a = text.find(open);
  const auto b = text.find(close);
  // A close before the open gives nothing: in "21$a@h:x/" the first ':' follows the first '@', so
  // the password is empty.
  if (a == std::string_view::npos || b == std::string_view::npos || b <= a) return {};
  return std::string(text.substr(a + 1, b - a - 1));
}

std::string HostOf(std::string_view text) {
  const auto at = text.find('@');
  if (at == std::string_view::npos) return {};
  const auto slash = text.find('/');
  if (slash == std::string_view::npos) return std::string(text.substr(at + 1));
  // A '/' before the '@' leaves no host: "21$u:p/x@h" gives an empty host.
  return slash > at ? std::string(text.substr(at + 1, slash - at - 1)) : std::string();
}

std::uint16_t PortOf(std::string_view text) {
  const auto dollar = text.find('$');
  if (dollar == std::string_view::npos) return TFtpAddress::DefaultPort;
  unsigned value = 0;
  const char* begin = text.data();
  // Only the text before the '$' is read: "2121$u:p@h/" gives 2121, while "$u:p@h/" or "x$u:p@h/"
  // give DefaultPort.
  const auto [end, error] = std::from_chars(begin, begin + dollar, value);
  // An out-of-range number would otherwise wrap to some other port.
  if (error != std::errc() || end != begin + dollar || dollar == 0 || value > 65535) return TFtpAddress::DefaultPort;
  return static_cast<std::uint16_t>(value);
}

std::string_view WithoutLeadingSlash(std::string_view path) {
  if (path.starts_with('/')) path.remove_prefix(1);
  return path;
}

}  // namespace

TFtpAddress TFtpAddress::Parse(std::string_view text) {
  TFtpAddress address;
  address.UserName = Between(text, '$', ':');
  address.Password = Between(text, ':', '@');
  address.Host = HostOf(text);
  address.Port = PortOf(text);
  const auto slash = text.find('/');
  // The path keeps its leading '/': "21$u:p@h/a/" gives "/a/".
  if (slash != std::string_view::npos) address.Path = std::string(text.substr(slash));
  return address;
}

TFtpAddress TFtpAddress::WithPath(std::string_view path) const {
  TFtpAddress address = *this;
  address.Path = "/" + std::string(WithoutLeadingSlash(path));
  return address;
}

std::string TFtpAddress::Text() const {
  // Path "/a/" is written as "h/a/", and an empty path as "h/", so the text always has a '/' after
  // the host.
  return Format("%D$%S:%S@%S/%S", {Port, UserName, Password, Host, WithoutLeadingSlash(Path)});
}

}  // namespace orvel
