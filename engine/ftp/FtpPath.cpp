/*
 * Helpers for server paths, which use "/" on every platform: adding and removing slashes,
 * splitting at the last "/", collapsing "/./" and "/../" segments, and checking that a listed name
 * is one plain component.
 */
#include "engine/ftp/FtpPath.h"

#include "util/Paths.h"

namespace orvel {

std::string IncludeTrailingSlash(const std::string& s) { return s.size() >= 2 ? IncludeTrailingPathDelimiter(s) : s; }

std::string ExcludeLeadingSlash(const std::string& s) { return s.starts_with('/') ? s.substr(1) : s; }

std::string ExtractFTPFileName(const std::string& s) {
  const auto slash = s.rfind('/');
  return slash == std::string::npos ? s : s.substr(slash + 1);
}

std::string ExtractFTPFilePath(const std::string& s) {
  const auto slash = s.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string() : s.substr(0, slash);
}

std::string NormalizeFTPPath(std::string s) {
  // The search resumes at the "/" that was kept, so "a/././b" becomes "a/./b" and then "a/b".
  for (auto at = s.find("/./"); at != std::string::npos; at = s.find("/./", at)) s.replace(at, 3, "/");
  // Each search starts again from the front, because an erase can bring an earlier "/../" into
  // being: "a/b/../../c" becomes "a/../c", then "c".
  for (auto at = s.find("/../"); at != std::string::npos; at = s.find("/../")) {
    if (at == 0) {
      s.erase(0, 3);  // no folder name to go up from: keep the "/" and the rest
      continue;
    }
    const auto before = s.rfind('/', at - 1);
    const std::size_t nameStart = before == std::string::npos ? 0 : before + 1;
    s.erase(nameStart, at + 4 - nameStart);
  }
  return s;
}

bool IsSafeFtpName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The count 6 keeps the NUL in the set, where a plain C string would end before it.
  return name.find_first_of(std::string("/\\\r\n\0", 6)) == std::string::npos;
}

}  // namespace orvel
