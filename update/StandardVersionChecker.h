#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "update/BaseVersionCheckerHTTP.h"

namespace orvel {

// The exchange with the update service: POSTs {"mode":"getversion","app":AppId,
// "client-version":ClientVersion} (the version only when not 0.0.0.0) to Endpoint as compact
// ASCII JSON, and reads the answer's "result" (boolean; false fails with its "message") and
// "version" (a version text) into ServerVersion.
class TStandardVersionChecker : public TBaseVersionCheckerHTTP {
public:
  TStandardVersionChecker(std::string appId, const TVersion& clientVersion, std::string endpoint);

  const std::string& AppId() const { return appId_; }
  const TVersion& ClientVersion() const { return clientVersion_; }
  const std::string& Endpoint() const { return endpoint_; }
  // The parsed answer of the last exchange (kept also when the service refused); null when none.
  const nlohmann::json* ApiResponse() const { return apiResponse_.get(); }

  // Loaded, and the server's version is newer than ClientVersion.
  bool NewerVersionAvailable() const;
  // The request text the exchange sends.
  std::string RequestText() const;

protected:
  void DoClear() override;
  void DoLoad() override;

private:
  std::string appId_;
  TVersion clientVersion_;
  std::string endpoint_;
  std::unique_ptr<nlohmann::json> apiResponse_;
};

}  // namespace orvel
