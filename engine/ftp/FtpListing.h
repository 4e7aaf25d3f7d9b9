#pragma once

#include <chrono>
#include <cstddef>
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

// The longest file name a local file system takes (NAME_MAX): a listed name longer than this can
// never be a local file, so it is skipped like a name that is no plain name.
inline constexpr std::size_t LocalNameLimit = 255;
bool ExceedsLocalNameLimit(std::string_view name);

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
// Whether the text of a listing's closing reply (226/250) says the listing failed after all, as
// vsftpd's "226 Transfer done (but failed to open directory)." does for a folder it cannot read.
bool ReportsListingFailure(std::string_view reply);
// "213 YYYYMMDDHHMMSS[.fraction]" in UTC.
std::optional<std::chrono::system_clock::time_point> ParseModificationReply(std::string_view text);

}  // namespace orvel
