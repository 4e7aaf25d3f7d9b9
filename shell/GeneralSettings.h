#pragma once

#include <string>

namespace orvel::shell {

// The shell's own settings, "settings.ini" in the data folder: read when made, written when
// released. Only its one key is written; anything else in the file stays as it was.
class TGeneralSettings {
public:
  // `dataFolder` ends with "/" (the service's LocalFolder).
  explicit TGeneralSettings(std::string dataFolder);
  // Writes the file; a write error is swallowed (shutdown goes on), see Write for the reason.
  ~TGeneralSettings();
  TGeneralSettings(const TGeneralSettings&) = delete;
  TGeneralSettings& operator=(const TGeneralSettings&) = delete;

  bool CheckUpdate = true;  // run the update check during start-up

  const std::string& FileName() const { return fileName_; }
  void Read();
  // Writes "Check for Updates"; throws std::runtime_error when the file cannot be written.
  void Write() const;

private:
  std::string fileName_;
};

}  // namespace orvel::shell
