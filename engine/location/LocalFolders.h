#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "engine/model/SyncFolder.h"
#include "platform/ConfinedFolder.h"

namespace orvel {

// The folders of local and network locations, held open as confined folders (reached from the
// location's own folder without following a link) and kept for reuse: a run works through one
// folder level at a time, so each of its folders is opened once, not once per file. A kept
// folder is used again only while its path still leads to it; otherwise it is opened afresh,
// which fails when a link now stands anywhere on its way below the location's folder.
class TLocalFolders {
public:
  using TFolder = std::shared_ptr<const platform::TConfinedFolder>;

  // The location's own folder: TopLocation for a sub-folder record, else Location.
  static const std::string& RootOf(const TSyncFolder& location);
  // The folder `sub` ("" or "a/b/") below `location`'s folder. Throws std::system_error.
  static TFolder Open(const TSyncFolder& location, std::string_view sub = {});
  // The folder holding `name` (a file or folder name below `location`, which may lead through
  // sub-folders, one trailing "/" allowed) and its last component.
  static std::pair<TFolder, std::string> Parent(const TSyncFolder& location, std::string_view name);
  // Lets go of the kept folders at or below `path` (it was removed or replaced, or the run ended).
  static void Forget(const std::string& path);
};

}  // namespace orvel
