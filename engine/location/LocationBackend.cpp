#include "engine/location/LocationBackend.h"

namespace orvel {

const TLocationBackend& LocalBackend();
const TLocationBackend& NetworkBackend();
const TLocationBackend& FtpBackend();

const TLocationBackend& BackendFor(TFolderType type) {
  switch (type) {
    case TFolderType::FTP: return FtpBackend();
    case TFolderType::Network: return NetworkBackend();
    case TFolderType::Directory: break;
  }
  return LocalBackend();
}

}  // namespace orvel
