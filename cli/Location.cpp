#include "cli/Location.h"

#include <algorithm>
#include <cctype>

#include "cli/Cli.h"

namespace fs = std::filesystem;

namespace orvel::cli {
namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// "scheme://..." with a scheme of letters, digits, "+", "-" or "."; empty when `text` is a path.
std::string SchemeOf(const std::string& text) {
  const auto colon = text.find("://");
  if (colon == std::string::npos || colon == 0) return {};
  const bool plain = std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon), [](unsigned char c) {
    return std::isalnum(c) || c == '+' || c == '-' || c == '.';
  });
  return plain ? Lower(text.substr(0, colon)) : std::string();
}

}  // namespace

TLocationArgument ParseLocationArgument(const std::string& text, const fs::path& currentFolder) {
  if (text.empty()) throw TUsageError("a location must not be empty");
  const std::string scheme = SchemeOf(text);
  // ---- FTP support plugs in here -------------------------------------------------------------
  // "ftp://user@host:port/path" becomes a TLocationArgument of type FTP with user, host, port and
  // path; the password comes from ORVELSYNC_FTP_PASSWORD or a terminal prompt, never from the
  // arguments. AddLocationToRule then adds it through the FTP form of TSyncItem::AddLocation.
  if (scheme == "ftp") throw TUsageError("FTP locations are not supported by this build: " + text);
  // ---------------------------------------------------------------------------------------------
  if (!scheme.empty()) throw TUsageError("unsupported location \"" + text + "\": only local folders can be synced");

  fs::path path(text);
  if (path.is_relative()) path = currentFolder / path;
  std::string normal = path.lexically_normal().string();
  while (normal.size() > 1 && normal.ends_with('/')) normal.pop_back();
  return {TFolderType::Directory, normal};
}

void AddLocationToRule(TSyncItem& rule, const TLocationArgument& location, TSyncService& service) {
  const int index = rule.AddLocation(location.Path, location.Type, {TLocationMakeOption::CreateItems});
  TSyncFolder& folder = rule.Locations[static_cast<std::size_t>(index)];
  try {
    folder.PrepareLocation(service);
    if (!folder.Accessibile()) throw std::runtime_error("The location can not be accesed.");
    folder.InitiateSync(service, rule.ExeptFileNames, rule.ExeptFolderNames);
    folder.FinaliseUpdate();
  } catch (const std::exception& error) {
    rule.DeleteLocation(index);
    throw TUsageError("unable to add the location " + location.Path + ": " + error.what());
  }
}

}  // namespace orvel::cli
