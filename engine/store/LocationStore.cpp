/*
 * Moves FTP passwords between a location's text and the secret store. On save, the password is cut
 * from the text and kept under a key made from the rule identifier and the stripped text. On load,
 * it is looked up by that same key and put back. A changed user or host part in the text therefore
 * finds no stored password.
 */
#include "engine/store/LocationStore.h"

#include "engine/store/StoreHost.h"
#include "platform/SecretStore.h"

namespace orvel {
namespace {

std::string SecretKey(const std::string& ruleId, const std::string& textWithoutPassword) {
  return "ftp-password/" + ruleId + "/" + textWithoutPassword;
}

TSyncFolder AsFtp(const std::string& text) {
  TSyncFolder folder;
  folder.FolderType = TFolderType::FTP;
  folder.Location = text;
  return folder;
}

}  // namespace

std::string WithoutPassword(const std::string& locationText) {
  const auto colon = locationText.find(':');
  const auto at = locationText.find('@');
  // Keeps the text up to the first colon and from the first '@', so "u:p@h" gives "u:@h". Text
  // without both, or with '@' first, comes back unchanged.
  if (colon == std::string::npos || at == std::string::npos || at < colon) return locationText;
  return locationText.substr(0, colon + 1) + locationText.substr(at);
}

std::string LocationTextToStore(const TSyncFolder& folder, TStoreHost& host, const std::string& ruleId) {
  if (folder.FolderType != TFolderType::FTP) return folder.Location;
  const std::string stored = WithoutPassword(folder.Location);
  const std::string password = folder.ExtractPassword();
  auto& secrets = host.Secrets();
  const std::string key = SecretKey(ruleId, stored);
  // Rules are saved after every run; the keyring is written only when the password changed.
  if (password.empty())
    secrets.Remove(key);
  else if (secrets.Lookup(key) != password)
    secrets.Store(key, password);
  return stored;
}

void ForgetLocationSecret(const TSyncFolder& folder, TStoreHost& host, const std::string& ruleId) {
  if (folder.FolderType == TFolderType::FTP) host.Secrets().Remove(SecretKey(ruleId, WithoutPassword(folder.Location)));
}

std::string LocationTextFromStore(const std::string& stored, TFolderType type, TStoreHost& host,
                                  const std::string& ruleId, bool& hadPassword) {
  hadPassword = false;
  if (type != TFolderType::FTP) return stored;
  const std::string clearPassword = AsFtp(stored).ExtractPassword();
  const std::string text = WithoutPassword(stored);
  auto& secrets = host.Secrets();
  if (!clearPassword.empty()) {
    // Whether or not it is copied to the store, the clear password stays in the returned text.
    if (host.RewriteOnLoad()) secrets.Store(SecretKey(ruleId, text), clearPassword);
    hadPassword = true;
    return stored;
  }
  const auto password = secrets.Lookup(SecretKey(ruleId, text));
  // With no entry, or an empty one, the text keeps its empty password field.
  if (!password || password->empty()) return stored;
  const auto colon = text.find(':');
  // Reverses WithoutPassword: "u:@h" with "p" gives "u:p@h".
  return text.substr(0, colon + 1) + *password + text.substr(colon + 1);
}

}  // namespace orvel
