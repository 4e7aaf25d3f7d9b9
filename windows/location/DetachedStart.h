#pragma once

#include <string>
#include <vector>

namespace orvel::windows {

// Starts `program` (a full path) with `arguments`, a list that no shell reads, in a session of
// its own, and does not wait for it. Its standard input is a pipe that holds `input` and then
// ends: a secret handed over this way never shows in the process list, as an argument would.
// `input` must fit the pipe (64 KiB). False, with `error` telling why, when it could not start.
bool StartDetachedWithInput(const std::string& program, const std::vector<std::string>& arguments,
                            const std::string& input, std::string& error);

}  // namespace orvel::windows
