#pragma once

#include <string>

#include "update/HttpsClient.h"

namespace orvel {

// The outcome of fetching a new version's installer.
struct TInstallerDownload {
  enum class TResult {
    InvalidUrl,  // no download address was given: nothing was fetched
    Failed,      // transport, HTTP status, file system, or a missing or different SHA-256 digest
    Canceled,    // THttpsClient::Cancel during the download
    Verified,    // FileName holds the installer, its digest matched
  };
  TResult Result = TResult::Failed;
  std::string FileName;  // Verified: the installer (owner-only, not executable)
  std::string Sha256;    // Verified: its digest, lower-case hexadecimal (StartInstaller checks it again)
  std::string Failure;   // Failed, Canceled: why, in English
};

// A new name in the temporary folder ($TMPDIR, else /tmp):
// "installer_orvelsync_" + six random capital letters + ".exe".
std::string InstallerFileName();

// Downloads `url` (https, redirects followed) into a new file named by InstallerFileName and
// compares its SHA-256 with `sha256` (hexadecimal). The file is created new and owner-only (a name
// that exists already is never opened: another one is drawn). Unless the result is Verified, the
// file is removed again, so a download that does not match can never be started. `progress`
// gets the bytes done and the total (0 when unknown) whenever the share done grows by a
// percent, or by a mebibyte when the total is unknown, and once at the end.
TInstallerDownload DownloadInstaller(THttpsClient& http, const std::string& url, const std::string& sha256,
                                     const THttpsClient::ProgressHandler& progress = {});

}  // namespace orvel
