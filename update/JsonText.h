#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace orvel {

// Compact JSON text (no blanks between tokens) holding only ASCII: every character below 32 or
// above 127 is written as a \u escape of its UTF-16 code units, members keep their order.
// Invalid UTF-8 in a string is written as U+FFFD.
std::string CompactAsciiJson(const nlohmann::ordered_json& value);

}  // namespace orvel
