#pragma once

#include <string>

namespace orvel {

// Server paths use "/" whatever the platform.
// Trailing "/": util's IncludeTrailingPathDelimiter and ExcludeTrailingPathDelimiter, except that
// the root "/" and empty or one-character texts stay as they are here.
std::string IncludeTrailingSlash(const std::string& s);
std::string ExcludeLeadingSlash(const std::string& s);
std::string ExtractFTPFileName(const std::string& s);  // after the last "/"
std::string ExtractFTPFilePath(const std::string& s);  // before the last "/"; empty for "/name"
// "/./" -> "/", and each "/../" removed with the folder name before it. A "/../" with no name
// before it (at the start) is dropped on its own, so the loop always ends.
std::string NormalizeFTPPath(std::string s);

// A name a server reported that is safe to use as one path component: not empty, not "." or
// "..", no "/", "\", NUL, CR or LF.
bool IsSafeFtpName(const std::string& name);

}  // namespace orvel
