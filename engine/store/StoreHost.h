#pragma once

#include <string>

namespace orvel {

namespace platform {
class TSecretStore;
}

// What the rule files need from the program around them: where the rules live, which identifiers
// are taken, where passwords are kept and whether loading may rewrite a file. The sync service is
// the one implementation; the store never sees the rest of it.
class TStoreHost {
public:
  virtual ~TStoreHost() = default;

  virtual std::string GetRulesFolder() const = 0;  // ends with "/"
  // The position of the rule with `identifier` in the program's list; -1 when none has it.
  virtual int FindRuleIndex(const std::string& identifier) const = 0;
  virtual platform::TSecretStore& Secrets() = 0;
  // Whether loading may move a clear-text FTP password to the secret store and rewrite the file.
  virtual bool RewriteOnLoad() const = 0;
};

}  // namespace orvel
