/*
 * Creates and recognizes folders private to this user. MakePrivateFolder turns the parent and
 * prefix into a mkdtemp pattern. IsPrivateFolder checks the name, the canonical parent and lstat
 * facts that such a folder has.
 */
#include "platform/PrivateFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

namespace orvel::platform {

namespace fs = std::filesystem;

std::string MakePrivateFolder(const std::string& parent, const std::string& prefix) {
  std::string pattern = parent;
  while (pattern.size() > 1 && pattern.back() == '/') pattern.pop_back();
  pattern += "/" + prefix + "XXXXXX";
  // mkdtemp rewrites the six X's in place, so it needs a writable, NUL-terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!::mkdtemp(buffer.data())) throw std::system_error(errno, std::generic_category(), "Cannot create a folder in " + parent);
  return buffer.data();
}

bool IsPrivateFolder(const std::string& path, const std::string& parent, const std::string& prefix) {
  const fs::path folder(path);
  const std::string name = folder.filename().string();
  // The name must be longer than the prefix, leaving room for the random suffix.
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
  std::error_code error;
  // weakly_canonical resolves links and "..", so "/tmp/" and "/tmp/x/.." compare equal.
  const fs::path expected = fs::weakly_canonical(parent, error);
  if (error) return false;
  const fs::path actual = fs::weakly_canonical(folder.parent_path(), error);
  if (error || actual != expected) return false;
  struct stat facts {};
  if (::lstat(path.c_str(), &facts) != 0) return false;
  // Masking with 07777 keeps the set-ID and sticky bits, so only exactly 0700 passes.
  return S_ISDIR(facts.st_mode) && facts.st_uid == ::geteuid() && (facts.st_mode & 07777) == 0700;
}

}  // namespace orvel::platform
