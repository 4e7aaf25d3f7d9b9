#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/ftp/FtpError.h"
#include "engine/ftp/FtpListing.h"

namespace orvel {

// One FTP connection (passive mode, binary transfers) kept open across operations. Paths are
// server paths as the caller builds them ("/" delimiter); the client escapes them for the wire.
// Every operation throws TFtpError on failure. Not thread-safe: one thread uses it at a time.
class TFtpClient {
public:
  struct Settings {
    std::string Host;
    std::uint16_t Port = 21;
    std::string UserName;
    std::string Password;
    std::chrono::seconds ConnectTimeout{20};
    // A transfer or reply that makes no progress for this long fails instead of hanging.
    std::chrono::seconds StallTimeout{60};
    // A folder listing longer than this fails instead of filling the memory.
    std::int64_t MaxListingBytes = std::int64_t{256} * 1024 * 1024;
  };

  enum class TransferEvent { Begin, Work, End };
  // Begin carries the expected byte count (0 when unknown), Work the bytes done so far.
  using ProgressHandler = std::function<void(TransferEvent event, std::int64_t bytes)>;

  TFtpClient();
  ~TFtpClient();
  TFtpClient(const TFtpClient&) = delete;
  TFtpClient& operator=(const TFtpClient&) = delete;

  void SetProgressHandler(ProgressHandler handler);

  // Connects and logs in with `settings`; asks the server for its features (MLSD, RNFR/RNTO).
  void Connect(const Settings& settings);
  bool Connected() const;
  void Disconnect();

  // Whether the server offers machine listings (MLSD); known after Connect.
  bool SupportsMachineListing() const;
  // Whether the server can set a file's modification time (MFMT in FEAT); known after Connect.
  bool SupportsSetModificationTime() const;

  // The entries of a folder: MLSD when offered (with types), else LIST in the Unix or Windows
  // format; a LIST line that cannot be read fails the listing, as does one longer than
  // Settings::MaxListingBytes or a closing reply whose text reports a failure (vsftpd's "226
  // Transfer done (but failed to open directory)."). "." and ".." are left out. An empty `folder` lists the folder the
  // server starts in.
  std::vector<TFtpItem> List(const std::string& folder);

  // Whether the server knows a file at `path` (SIZE; MDTM where SIZE is unknown), whether or not
  // its folder can be listed. A refusal counts as no; a broken connection throws.
  bool FileExists(const std::string& path);

  // MDTM (UTC) and SIZE of a file.
  std::chrono::system_clock::time_point ModificationTime(const std::string& path);
  std::int64_t Size(const std::string& path);
  // MFMT: sets a file's modification time (UTC, whole seconds).
  void SetModificationTime(const std::string& path, std::chrono::system_clock::time_point time);

  // Downloads into `localFile`, replacing it (never resuming).
  void Download(const std::string& path, const std::string& localFile);
  // Uploads from the start, never appending. When the server can rename, the bytes go to a
  // temporary name in the same folder first and are renamed into place, so an interrupted upload
  // never leaves a truncated file under the real name; a server that renames only onto free names
  // gets the old file deleted just before the rename. A rename refused for now (4xx) is tried once
  // more, then fails the upload, unless the old file is already gone: then the bytes go under the
  // real name before the temporary file is deleted. A server that refuses renames or the
  // temporary name gets the bytes under the real name, and a transfer cut there deletes the
  // partial file where it can.
  void Upload(const std::string& localFile, const std::string& path);

  void MakeDirectory(const std::string& path);
  void RemoveDirectory(const std::string& path);
  void DeleteFile(const std::string& path);
  // RNFR/RNTO of a file onto a name the caller found free; throws when the server refuses.
  void Rename(const std::string& from, const std::string& to);

  // Commands sent since the connection was made, for the benchmark; listings and downloads
  // (RETR) counted apart.
  std::int64_t CommandCount() const;
  std::int64_t ListingCount() const;
  std::int64_t DownloadCount() const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvel
