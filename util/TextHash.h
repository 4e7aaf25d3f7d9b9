#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace orvel {

// Hashes any text by its characters, so string-keyed containers can be searched with a view
// (with std::equal_to<> as their key equality) without a copy per lookup.
struct TTextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

}  // namespace orvel
