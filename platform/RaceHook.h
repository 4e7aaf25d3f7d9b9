#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace orvel::platform {

// For tests: a call at the points where the file-system code has checked an entry and is about to
// use it, so that a test can swap the entry (a folder for a link, say) at exactly that moment.
// `point` names the place, `path` the entry or folder concerned. Unset in the program.
class TRaceHook {
public:
  using TCall = std::function<void(std::string_view point, const std::string& path)>;

  static void Set(TCall call);
  static void Clear() { Set({}); }
  static void At(std::string_view point, const std::string& path);
};

}  // namespace orvel::platform
