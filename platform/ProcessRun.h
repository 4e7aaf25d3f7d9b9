#pragma once

#include <string>
#include <vector>

namespace orvel::platform {

// Runs `program` with `arguments` (a list: nothing is read by a shell; a name without "/" is
// looked up on PATH), sharing our terminal and environment, and waits for it to end. Returns its
// exit code, 128 + the signal's number when a signal ended it, or -1 when it could not be started.
int RunAndWait(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace orvel::platform
