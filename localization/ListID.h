#pragma once

#include <string>
#include <vector>

namespace orvel {

// A named value: a page is a list of (key, text), a manager's store a list of (page name, page).
template <typename T>
struct TListID {
  std::string ID;
  T Value;
};

using TLanguagePage = std::vector<TListID<std::string>>;

}  // namespace orvel
