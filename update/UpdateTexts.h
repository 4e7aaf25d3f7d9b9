#pragma once

#include <string>
#include <string_view>

#include "util/Format.h"
#include "util/Version.h"

namespace orvel {

// The texts the program shows around the update check and download, in one place so that the
// tray, the start-up check and the Sync Center show the same ones.

// The question when a newer version exists (Yes / No).
inline constexpr std::string_view NewVersionTitle = "Velmors Sync Center - New version released";
inline std::string NewVersionText(const TVersion& serverVersion) {
  return Format("Version \"%S\" has been released. Download the update?", {serverVersion.ToString()});
}

// Toasts of the download, all with this title.
inline constexpr std::string_view UpdateToastTitle = "Update Center";
inline constexpr std::string_view InvalidUrlToast = "Invalid downlaod URL";
inline constexpr std::string_view DownloadingToast = "Downloading new version...";
inline constexpr std::string_view DownloadDoneToast = "Done!";
// "Download failed!", a line break, and the address (a desktop notification breaks lines at LF).
inline std::string DownloadFailedToast(const std::string& updateUrl) { return "Download failed!\n" + updateUrl; }

// The Sync Center's "Check for updates" (OK button).
inline constexpr std::string_view CannotCheckTitle = "Cannot check for updates";
inline constexpr std::string_view CannotCheckText = "You can't check for updates while syncronisation is in progress.";
inline constexpr std::string_view UpToDateTitle = "No new version avalabile";
inline std::string UpToDateText(const TVersion& serverVersion) {
  return Format("The latest version on the server is \"%S\". You have the latest version.", {serverVersion.ToString()});
}

}  // namespace orvel
