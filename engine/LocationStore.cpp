/*
 * Both directions pass the text through unchanged; the folder type is not consulted.
 */
#include "engine/LocationStore.h"

namespace orvel {

std::string LocationTextToStore(const TSyncFolder& folder) { return folder.Location; }

std::string LocationTextFromStore(const std::string& stored, TFolderType) { return stored; }

}  // namespace orvel
