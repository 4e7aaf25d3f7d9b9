#pragma once

#include <string>

#include "engine/model/SyncItem.h"

namespace orvel {

class TStoreHost;

// Reading and writing a rule's folder "<rules folder>/<Identifier>/": rule.ini and location<N>.ini.
class TRuleStore {
public:
  explicit TRuleStore(TStoreHost& host) : host_(host) {}

  // The rule's identifier; a new one, unique among the host's rules, when it has none.
  std::string GetIdentifier(TSyncItem& rule);
  void GenerateNewIdentifier(TSyncItem& rule);
  // The rule's folder, ending with "/"; created when missing.
  std::string GetDirectory(TSyncItem& rule);

  void LoadData(TSyncItem& rule);
  void LoadLocations(TSyncItem& rule);  // moves clear-text FTP passwords to the secret store
  void LoadRule(TSyncItem& rule);
  void SaveData(TSyncItem& rule);
  void SaveLastSync(TSyncItem& rule);
  // Calls the rule's OnSaveItem after every index entry it writes.
  void SaveLocations(TSyncItem& rule);
  void SaveRule(TSyncItem& rule);
  void Delete(TSyncItem& rule);  // the folder, and the passwords kept for the rule

private:
  TStoreHost& host_;
};

}  // namespace orvel
