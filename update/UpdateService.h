#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "update/StandardVersionCheckerUpdateUrl.h"
#include "util/Version.h"

namespace orvel {

// The program's own version.
inline constexpr TVersion ApplicationVersion{0, 10, 0, 0};

// How the program names itself to the update service.
inline constexpr std::string_view UpdateAppId = "sync-center";

// The maker's update service. ORVEL_UPDATE_ENDPOINT, when set and not empty, replaces it (tests
// point it at a local server); it must be an https address like this one, verified the same way.
inline constexpr std::string_view DefaultUpdateEndpoint = "https://update.velmorsoftware.com/api/sync-center";

// DefaultUpdateEndpoint, or ORVEL_UPDATE_ENDPOINT when that is set.
std::string UpdateServiceAddress();

// The process-wide checker's set-up: "sync-center", ApplicationVersion, UpdateServiceAddress,
// and a user-agent naming the program and its version.
std::unique_ptr<TStandardVersionCheckerUpdateUrl> CreateUpdateChecker();

}  // namespace orvel
