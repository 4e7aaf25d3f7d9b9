#include "shell/GeneralSettings.h"

#include <cstdio>
#include <exception>
#include <utility>

#include "util/Ini.h"

namespace orvel::shell {
namespace {
constexpr const char* kSection = "General";
constexpr const char* kCheckUpdate = "Check for Updates";
}  // namespace

TGeneralSettings::TGeneralSettings(std::string dataFolder) : fileName_(std::move(dataFolder) + "settings.ini") {
  Read();
}

TGeneralSettings::~TGeneralSettings() {
  try {
    Write();
  } catch (const std::exception& error) {
    // Shutdown must go on to save the rules; the default comes back at the next start.
    std::fprintf(stderr, "OrvelSync: %s\n", error.what());
  }
}

void TGeneralSettings::Read() {
  const TIniFile file(fileName_);
  CheckUpdate = file.ReadBool(kSection, kCheckUpdate, true);
}

void TGeneralSettings::Write() const {
  TIniFile file(fileName_);
  file.WriteBool(kSection, kCheckUpdate, CheckUpdate);
  file.UpdateFile();
}

}  // namespace orvel::shell
