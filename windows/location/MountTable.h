#pragma once

#include <string>
#include <vector>

namespace orvel::windows {

// The file systems mounted on this machine, as /proc/self/mountinfo lists them: where the
// browser's computer and network views find volumes and shares.
class TMountTable {
public:
  struct TMount {
    std::string MountPoint;  // with the kernel's octal escapes undone
    std::string FileSystem;  // "ext4", "cifs", "fuse.sshfs", ...
    std::string Source;      // "//server/share", "host:/export", ...
  };

  // Reads the table of this process; empty when it cannot be read.
  static std::vector<TMount> Read(const std::string& file = "/proc/self/mountinfo");
  static std::vector<TMount> Parse(const std::string& text);

  // A shared folder of another machine (cifs, smb, nfs, sshfs, gvfs).
  static bool IsNetwork(const TMount& mount);
  // A volume a user mounted or plugged in (below /media, /run/media or /mnt), not a network one.
  static bool IsVolume(const TMount& mount);
};

}  // namespace orvel::windows
