#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ftp/FtpError.h"

namespace orvel {

struct TFtpItem {
  enum class Kind { File, Directory, Other };
  std::string Name;  // as the server sent it; callers check it is a single path component
  Kind Type = Kind::Other;
};

// Control characters in an error text would break log lines; show them as "?".
std::string Printable(std::string_view text);
std::string Quoted(std::string_view path);  // Printable, in double quotes
bool IsDigits(std::string_view text);       // not empty, "0"-"9" only
// Splits a listing into lines at LF, dropping the CR of a CR LF end and nothing else.
std::vector<std::string_view> ListingLines(std::string_view data);
// One LIST line (Unix or Windows form); nothing for a blank or "total N" line. A line that is
// neither throws TFtpError naming `what`: a dropped entry would look like a deletion.
std::optional<TFtpItem> ParseListLine(std::string_view line, const std::string& what);
// One MLSD line, "type=file;size=3;modify=20240101120000; name"; nothing for other types.
std::optional<TFtpItem> ParseMachineLine(std::string_view line);
// "213 YYYYMMDDHHMMSS[.fraction]" in UTC.
std::optional<std::chrono::system_clock::time_point> ParseModificationReply(std::string_view text);

}  // namespace orvel
