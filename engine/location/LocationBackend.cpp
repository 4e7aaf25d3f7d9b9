/*
 * Maps a location type to its backend, and reads a copy source through its held confined folder
 * when it has one, or else by its path.
 */
#include "engine/location/LocationBackend.h"

#include "platform/ConfinedFolder.h"

namespace orvel {

platform::FileFacts TCopySource::Facts() const {
  return Folder ? Folder->Facts(Name) : platform::GetFileFacts(Path);
}

std::string TCopySource::OpenPath() const { return Folder ? Folder->HandlePath(Name) : Path; }

const TLocationBackend& LocalBackend();
const TLocationBackend& NetworkBackend();
const TLocationBackend& FtpBackend();

const TLocationBackend& BackendFor(TFolderType type) {
  switch (type) {
    case TFolderType::FTP: return FtpBackend();
    case TFolderType::Network: return NetworkBackend();
    case TFolderType::Directory: break;
  }
  // Directory, and any value the switch does not list, gets the local backend.
  return LocalBackend();
}

}  // namespace orvel
