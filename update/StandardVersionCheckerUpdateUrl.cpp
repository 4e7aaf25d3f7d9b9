/*
 * Extends the standard exchange by reading two optional text members from the same parsed answer,
 * only after the base load has succeeded. DoClear empties them together with the base's state.
 */
#include "update/StandardVersionCheckerUpdateUrl.h"

#include <algorithm>

#include "util/Strings.h"

namespace orvel {
namespace {

std::string TextMember(const nlohmann::json* response, const char* name) {
  if (!response) return {};
  const auto member = response->find(name);
  // A missing member, or one of another type, gives an empty text instead of failing.
  return member != response->end() && member->is_string() ? member->get<std::string>() : std::string();
}

bool IsSha256Hex(const std::string& text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

}  // namespace

void TStandardVersionCheckerUpdateUrl::DoClear() {
  TStandardVersionChecker::DoClear();
  updateUrl_.clear();
  sha256_.clear();
}

void TStandardVersionCheckerUpdateUrl::DoLoad() {
  TStandardVersionChecker::DoLoad();
  updateUrl_ = TextMember(ApiResponse(), "updateurl");
  // Lower-casing first lets an upper-case digest pass. Anything that is not then 64 lower-case hex
  // digits, e.g. 63 digits, leaves sha256_ empty.
  const std::string digest = LowerCase(TextMember(ApiResponse(), "sha256"));
  sha256_ = IsSha256Hex(digest) ? digest : std::string();
}

}  // namespace orvel
