#include "cli/Location.h"

#include <algorithm>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <iostream>

#include "cli/Cli.h"
#include "engine/location/LocationAccess.h"
#include "util/Paths.h"
#include "util/Strings.h"

namespace fs = std::filesystem;

namespace orvel::cli {
namespace {

// "scheme://..." with a scheme of letters, digits, "+", "-" or "."; empty when `text` is a path.
std::string SchemeOf(const std::string& text) {
  const auto colon = text.find("://");
  // With nothing before "://" (as in "://x") there is no scheme, so the text is handled as a path.
  if (colon == std::string::npos || colon == 0) return {};
  const bool plain = std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon), [](unsigned char c) {
    return std::isalnum(c) || c == '+' || c == '-' || c == '.';
  });
  return plain ? LowerCase(text.substr(0, colon)) : std::string();
}

std::string PercentDecoded(const std::string& text) {
  std::string result;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Needs two characters after "%": in "a%20b", i=1 decodes to a space and i moves on to 4,
    // while a trailing "%2" is copied unchanged.
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      result += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      result += text[i];
    }
  }
  return result;
}

// The password is never an argument (other users could read it in the process list): it comes
// from the environment, or from the terminal without echo.
std::string FtpPassword(const std::string& display) {
  if (const char* password = std::getenv("ORVELSYNC_FTP_PASSWORD")) return password;
  if (!isatty(STDIN_FILENO))
    throw TUsageError("no password for " + display + ": set ORVELSYNC_FTP_PASSWORD or run on a terminal");
  std::cerr << "Password for " << display << ": " << std::flush;
  termios saved{};
  // If the terminal settings cannot be read, echo stays on but the password is still read.
  const bool terminal = tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    termios quiet = saved;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  std::string password;
  std::getline(std::cin, password);
  // Echo is restored before anything else is written; the user's Enter was not echoed, hence the
  // newline on stderr.
  if (terminal) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  std::cerr << "\n";
  return password;
}

// "ftp://user@host[:port]/path"
TLocationArgument ParseFtpLocation(const std::string& text) {
  const std::string rest = text.substr(text.find("://") + 3);
  const auto slash = rest.find('/');
  const std::string authority = rest.substr(0, slash);
  // Without a "/" the whole remainder is the authority and the path is the root "/".
  const std::string path = slash == std::string::npos ? "/" : PercentDecoded(rest.substr(slash));
  // The last "@" splits user from host, so "a@b@h" gives user "a@b", which the character check
  // below rejects; "@h" gives an empty user.
  const auto at = authority.rfind('@');
  if (at == std::string::npos || at == 0)
    throw TUsageError("an FTP location needs a user name: ftp://user@host:port/path, not " + text);
  const std::string user = PercentDecoded(authority.substr(0, at));
  std::string host = authority.substr(at + 1);
  unsigned port = 21;
  if (const auto colon = host.rfind(':'); colon != std::string::npos) {
    const std::string digits = host.substr(colon + 1);
    // Five digits at most keeps stoul from overflowing; "h:2121" gives port 2121 and host "h", and
    // 0 or anything above 65535 is refused.
    if (digits.empty() || digits.size() > 5 || !std::all_of(digits.begin(), digits.end(), ::isdigit))
      throw TUsageError("bad port in " + text);
    port = static_cast<unsigned>(std::stoul(digits));
    if (port == 0 || port > 65535) throw TUsageError("bad port in " + text);
    host.resize(colon);
  }
  if (host.empty()) throw TUsageError("an FTP location needs a host: " + text);
  // The location text keeps its fields apart by their first "$", ":", "@" and "/".
  if (user.find_first_of("$:@/") != std::string::npos || host.find_first_of("$:@/") != std::string::npos)
    throw TUsageError("the user name and host of an FTP location cannot hold \"$\", \":\", \"@\" or \"/\": " + text);
  // The display text carries no password; it is used in the prompt and in error messages.
  const std::string display = "ftp://" + user + "@" + host + ":" + std::to_string(port) + path;
  const std::string password = FtpPassword(display);
  if (password.find_first_of("@/") != std::string::npos)
    throw TUsageError("an FTP password cannot hold \"@\" or \"/\": the location text would be misread");
  return {TFolderType::FTP,
          BuildFtpLocationText(user, password, host, path, static_cast<std::uint16_t>(port)), display};
}

}  // namespace

TLocationArgument ParseLocationArgument(const std::string& text, const fs::path& currentFolder) {
  if (text.empty()) throw TUsageError("a location must not be empty");
  const std::string scheme = SchemeOf(text);
  if (scheme == "ftp") return ParseFtpLocation(text);
  if (!scheme.empty())
    throw TUsageError("unsupported location \"" + text + "\": only local folders and ftp:// folders can be synced");

  fs::path path(text);
  if (path.is_relative()) path = currentFolder / path;
  // "a/b/../c/" becomes "a/c"; a folder that does not exist yet is accepted, since CreateItems
  // lets the rule create it.
  const std::string normal = StripTrailingSlashes(path.lexically_normal().string());
  std::error_code error;
  if (fs::exists(normal, error) && !fs::is_directory(normal, error))
    throw TUsageError("the location " + normal + " is not a folder");
  return {TFolderType::Directory, normal, normal};
}

void AddLocationToRule(TSyncItem& rule, const TLocationArgument& location, TLocationMode mode,
                       TSyncService& service) {
  // CreateItems is passed as the make option; the returned index is needed to undo the addition.
  const int index = rule.AddLocation(location.Path, location.Type, {TLocationMakeOption::CreateItems});
  TSyncFolder& folder = rule.Locations[static_cast<std::size_t>(index)];
  folder.LocationMode = mode;
  try {
    TLocationAccess::PrepareLocation(folder, service);
    if (!TLocationAccess::Accessibile(folder)) throw std::runtime_error("The location can not be accesed.");
    // The first file map must hold everything, or the first sync works from a partial picture.
    if (!TLocationAccess::InitiateSync(folder, service, rule.ExeptFileNames, rule.ExeptFolderNames))
      throw std::runtime_error("The location or a folder in it could not be listed.");
    TLocationAccess::FinaliseUpdate(folder);
  } catch (const std::exception& error) {
    // The rule is left without the failed location, and the error becomes a TUsageError, so the
    // caller exits with ExitUsage.
    rule.DeleteLocation(index);
    throw TUsageError("unable to add the location " + location.Display + ": " + error.what());
  }
}

}  // namespace orvel::cli
