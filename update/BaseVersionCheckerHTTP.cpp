/*
 * Posts a body as application/json to a URL through the http_ member and returns what that Post
 * returns.
 */
#include "update/BaseVersionCheckerHTTP.h"

namespace orvel {

TBaseVersionCheckerHTTP::TBaseVersionCheckerHTTP() = default;

std::string TBaseVersionCheckerHTTP::PostRequest(const std::string& url, const std::string& body) {
  return http_.Post(url, body, "application/json");
}

}  // namespace orvel
