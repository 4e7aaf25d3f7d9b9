#pragma once

#include <string>

namespace orvel::platform {

// Full path of the running executable as the system reports it.
std::string ExecutablePath();

// The executable's path with every "." replaced by "_", then every "/" by "_", every ":"
// removed; case and blanks stay; only the last 100 characters when longer.
std::string InstanceIdentifier(const std::string& executablePath);

// This user's folder for locks and sockets: $XDG_RUNTIME_DIR when set; otherwise
// "orvel-sync-<uid>" in the temporary folder ($TMPDIR, else /tmp), made with mode 0700. The
// temporary folder is shared, so a name there that is not this user's own real folder of mode
// 0700 (made by someone else, a link, open to others), or a temporary folder in which others may
// rename entries, is not used: the result is then `fallback`. Ends with "/".
std::string UserRuntimeFolder(const std::string& fallback);

// Where the lock file goes: this user's runtime folder (UserRuntimeFolder, with the folder given
// as its fallback), or always the folder given. A lock that guards a folder's content must live
// in that folder: processes of one user with different environments (a cron job, sudo) still
// meet there.
enum class TLockPlace { RuntimeFolder, GivenFolder };

// Single-instance lock: flock on "<identifier>.<uid>.lock" in the runtime folder, or on
// "<identifier>.lock" in the folder given. The user id in the name keeps the locks of two users
// apart even where they share a folder. The kernel releases it when the holder dies, so a crash
// never blocks the next start.
class TSingleInstanceLock {
public:
  TSingleInstanceLock(std::string identifier, std::string folder, TLockPlace place = TLockPlace::RuntimeFolder);
  ~TSingleInstanceLock();
  TSingleInstanceLock(const TSingleInstanceLock&) = delete;
  TSingleInstanceLock& operator=(const TSingleInstanceLock&) = delete;

  // True when this process now holds the lock (or already did); false when another process
  // holds it. When the lock file cannot be made at all, the process runs as the only instance:
  // true, with Error() telling why.
  bool TryAcquire();
  void Release();
  bool Held() const { return fd_ >= 0; }
  const std::string& LockFilePath() const { return path_; }
  const std::string& Error() const { return error_; }

private:
  std::string path_;
  std::string error_;
  int fd_ = -1;
};

}  // namespace orvel::platform
