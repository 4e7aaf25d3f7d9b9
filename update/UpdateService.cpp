/*
 * Chooses the update service's address, taking it from the environment when set, and builds the
 * checker with the program's id, version and user-agent.
 */
#include "update/UpdateService.h"

#include <cstdlib>

namespace orvel {

std::string UpdateServiceAddress() {
  const char* address = std::getenv("ORVEL_UPDATE_ENDPOINT");
  // An empty variable counts as unset, so the default address is used.
  return address && *address ? std::string(address) : std::string(DefaultUpdateEndpoint);
}

std::unique_ptr<TStandardVersionCheckerUpdateUrl> CreateUpdateChecker() {
  auto checker = std::make_unique<TStandardVersionCheckerUpdateUrl>(std::string(UpdateAppId), ApplicationVersion,
                                                                    UpdateServiceAddress());
  checker->Http().SetUserAgent("OrvelSync/" + ApplicationVersion.ToString());
  return checker;
}

}  // namespace orvel
