#pragma once

#include <string>

#include "engine/model/SyncFolder.h"

namespace orvel {

class TStoreHost;

// The one place where a location's text meets its file. An FTP password never goes into the
// file: the file holds the location text with an empty password field, and the password lives
// in the secret store under the rule's identifier and that text.
std::string LocationTextToStore(const TSyncFolder& folder, TStoreHost& host, const std::string& ruleId);
// The location text for memory, with the password from the secret store. `hadPassword` tells
// that the stored text still held a password in clear (an older or hand-written file): it has
// been moved to the secret store, and the caller rewrites the file without it.
std::string LocationTextFromStore(const std::string& stored, TFolderType type, TStoreHost& host,
                                  const std::string& ruleId, bool& hadPassword);

// Drops the password kept for an FTP location of the rule.
void ForgetLocationSecret(const TSyncFolder& folder, TStoreHost& host, const std::string& ruleId);

// The location text with its password field emptied.
std::string WithoutPassword(const std::string& locationText);

}  // namespace orvel
