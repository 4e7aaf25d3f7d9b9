#pragma once

#include <memory>
#include <optional>
#include <string>

namespace orvel::platform {

// Keeps secrets (FTP passwords) out of the rule files. Keys are plain texts chosen by the caller
// (non-empty; std::invalid_argument otherwise). Every call throws std::runtime_error when the store
// cannot be reached or read: a missing secret is only ever reported as nullopt.
class TSecretStore {
public:
  virtual ~TSecretStore() = default;
  virtual void Store(const std::string& key, const std::string& secret) = 0;  // throws on failure
  virtual std::optional<std::string> Lookup(const std::string& key) = 0;
  virtual void Remove(const std::string& key) = 0;
  virtual std::string Kind() const = 0;  // "Secret Service" or "file", for messages
};

// The desktop's Secret Service (libsecret) when the session offers one, else an owner-only
// (0600) file at `fallbackFile`, written atomically.
std::unique_ptr<TSecretStore> OpenSecretStore(const std::string& fallbackFile);
std::unique_ptr<TSecretStore> OpenFileSecretStore(const std::string& file);

}  // namespace orvel::platform
