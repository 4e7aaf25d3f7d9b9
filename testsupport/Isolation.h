#pragma once

#include <filesystem>

namespace orvel::testing {

// Moves every folder a test could reach through the environment (HOME, XDG_*, TMPDIR) into a
// fresh throwaway root and cuts the developer's session bus off. Must run before anything reads
// those variables (GLib and Qt cache the user folders at first use). Returns the root.
std::filesystem::path IsolateEnvironment();

// Removes the root made by IsolateEnvironment.
void RemoveIsolation(const std::filesystem::path& root);

}  // namespace orvel::testing
