#pragma once

#include <string>

#include "update/BaseVersionChecker.h"
#include "update/HttpsClient.h"

namespace orvel {

// A version checker that talks HTTPS (TLS 1.2 or newer, verified, no redirects).
class TBaseVersionCheckerHTTP : public TBaseVersionChecker {
public:
  TBaseVersionCheckerHTTP();

  // The client of the exchange: its timeouts may be changed, and Cancel ends a running Load from
  // another thread (the check then fails).
  THttpsClient& Http() { return http_; }

protected:
  // POSTs `body` (UTF-8, no byte-order mark) with the content type "application/json" to `url`
  // and returns the answer's body. Transport failures and HTTP error statuses throw TUpdateError.
  std::string PostRequest(const std::string& url, const std::string& body);

private:
  THttpsClient http_;
};

}  // namespace orvel
