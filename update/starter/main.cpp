// OrvelUpdateStarter INSTALLER SHA256
//
// What the desktop program asks pkexec to run for an update (or runs itself when there is no
// pkexec): copies INSTALLER into a private folder of its own user, checks the copy's SHA-256
// against SHA256 and starts that copy with "-ad". Nothing runs when the digests differ. Ends with
// the installer's exit status, or 126 when the installer was not started.
#include <exception>
#include <iostream>

#include "update/PrivateInstaller.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "Usage: OrvelUpdateStarter INSTALLER SHA256" << std::endl;
    return 126;
  }
  try {
    const orvel::TPrivateInstaller installer(argv[1], argv[2]);
    return installer.Run({"-ad"});
  } catch (const std::exception& error) {
    std::cerr << "OrvelUpdateStarter: " << error.what() << std::endl;
    return 126;
  }
}
