#pragma once

#include <string>
#include <vector>

namespace orvel {

// The side of the hand-over that may run as root. The downloaded installer lies in the user's
// temporary folder, where the user's processes can still change it after its download was
// checked; so what is started is a copy in a new folder that only this process's user can
// write, whose digest is checked there, after the copy was made. The copy is the only file
// ever started, and it goes with its folder when the object goes.
class TPrivateInstaller {
public:
  // Copies `source` (a regular file; a link is refused) into a new private folder in
  // BaseFolder() and compares the copy's SHA-256 with `sha256` (64 hexadecimal digits). Throws
  // TUpdateError when it cannot, or when the digests differ; nothing is left behind then.
  TPrivateInstaller(const std::string& source, const std::string& sha256);
  ~TPrivateInstaller();
  TPrivateInstaller(const TPrivateInstaller&) = delete;
  TPrivateInstaller& operator=(const TPrivateInstaller&) = delete;

  // The checked copy: the private folder, then the source's file name.
  const std::string& FileName() const { return fileName_; }

  // Starts the copy with `arguments` (as a list, no shell), waits for it and returns its exit
  // status (128 + the signal's number when a signal ended it). Throws TUpdateError when it
  // cannot be started.
  int Run(const std::vector<std::string>& arguments) const;

  // Where the private folders are made: /tmp when running as root (nothing root uses may come
  // from the caller's environment), otherwise the user's temporary folder.
  static std::string BaseFolder();

private:
  void Remove() noexcept;

  std::string folder_;
  std::string name_;
  std::string fileName_;
  int folderFd_ = -1;
};

}  // namespace orvel
