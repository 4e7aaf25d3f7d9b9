/*
 * Turns the kernel's mount table text into TMount records and sorts them into network shares and
 * local volumes. Read loads the whole file into one string and passes it to Parse. Parse splits
 * each line into blank-separated fields, finds the lone "-" field and undoes octal escapes in the
 * mount point and source. IsVolume builds on IsNetwork, and none of the functions keeps state.
 */
#include "windows/location/MountTable.h"

#include <fstream>
#include <sstream>

#include "util/Strings.h"

namespace orvel::windows {

namespace {

// mountinfo writes blank, tab, newline and backslash in names as \040, \011, \012 and \134.
std::string Unescape(const std::string& field) {
  std::string result;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // Only a backslash followed by three octal digits is decoded, so "\040" becomes one blank and
    // i skips the digits; a backslash too near the end, or before other characters, is copied as
    // it is.
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string digits = field.substr(i + 1, 3);
      if (digits.find_first_not_of("01234567") == std::string::npos) {
        result += static_cast<char>(std::stoi(digits, nullptr, 8));
        i += 3;
        continue;
      }
    }
    result += field[i];
  }
  return result;
}

}  // namespace

std::vector<TMountTable::TMount> TMountTable::Read(const std::string& file) {
  std::ifstream in(file);
  if (!in) return {};
  std::stringstream text;
  text << in.rdbuf();
  return Parse(text.str());
}

// "36 35 98:0 /mnt1 /mnt/parent rw,noatime master:1 - ext3 /dev/root rw,errors=continue":
// the mount point is the fifth field; after the lone "-" come the file system and the source.
std::vector<TMountTable::TMount> TMountTable::Parse(const std::string& text) {
  std::vector<TMount> mounts;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::vector<std::string> parts;
    std::string part;
    while (fields >> part) parts.push_back(part);
    // Fields 0 to 5 come before the optional ones, so the search for "-" starts at index 6; in a
    // line with no optional fields, parts[6] is the dash itself.
    std::size_t dash = 6;
    while (dash < parts.size() && parts[dash] != "-") ++dash;
    // A line such as "broken line" has two fields, so dash stays 6 and the line is skipped instead
    // of indexing past the end.
    if (parts.size() < 5 || dash + 1 >= parts.size()) continue;
    TMount mount;
    mount.MountPoint = Unescape(parts[4]);
    mount.FileSystem = parts[dash + 1];
    mount.Source = dash + 2 < parts.size() ? Unescape(parts[dash + 2]) : std::string();
    mounts.push_back(std::move(mount));
  }
  return mounts;
}

bool TMountTable::IsNetwork(const TMount& mount) {
  const std::string& type = mount.FileSystem;
  return type == "cifs" || type == "smb3" || type == "smbfs" || type == "nfs" || type == "nfs4" ||
         type == "fuse.sshfs" || type == "fuse.gvfsd-fuse";
}

bool TMountTable::IsVolume(const TMount& mount) {
  // The network check comes first, so a cifs share mounted at /mnt/office is not counted as a
  // volume even though it is below /mnt/.
  if (IsNetwork(mount)) return false;
  const std::string& point = mount.MountPoint;
  return StartsWith(point, "/media/") || StartsWith(point, "/run/media/") || StartsWith(point, "/mnt/");
}

}  // namespace orvel::windows
