#pragma once

#include <string>

namespace orvel::platform {

// Full path of the running executable as the system reports it.
std::string ExecutablePath();

// The executable's path with every "." replaced by "_", then every "/" by "_", every ":"
// removed; case and blanks stay; only the last 100 characters when longer.
std::string InstanceIdentifier(const std::string& executablePath);

// Where the lock file goes: the session's runtime folder ($XDG_RUNTIME_DIR, else the folder
// given), or always the folder given. A lock that guards a folder's content must live in that
// folder: processes of one user with different environments (a cron job, sudo) still meet there.
enum class TLockPlace { RuntimeFolder, GivenFolder };

// Single-instance lock: flock on "<identifier>.lock" in the folder `place` names.
// The kernel releases it when the holder dies, so a crash never blocks the next start.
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
