#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/ftp/FtpClient.h"

namespace orvel {

// An FTP location's connection, shared by the location, its copies and its sub-locations, with
// the listings of the current run: every existence test lists the parent folder, and without
// this a folder of N files would be listed N times. Changes made through the connection are
// written into the listings they touch.
class TFtpConnection {
public:
  TFtpClient Client;

  // `indexed`: a few names of files the folder held at the last completed sync. An empty listing
  // is only believed once the server confirms they are gone: some servers list a folder they
  // cannot read as empty, with a success reply.
  const std::vector<TFtpItem>& List(const std::string& folder, const std::vector<std::string>& indexed = {});
  void Forget(const std::string& folder);
  // Drops what the run learnt: the listings and the record of downloaded cache files.
  void ForgetAll();

  // The download cache is shared by every rule and outlives runs (a killed run leaves its files),
  // so a cache file is only trusted when this connection filled it in this run with the same
  // server file and it is still the file that was written then.
  void NoteDownload(const std::string& localFile, const std::string& path);
  bool HasDownload(const std::string& localFile, const std::string& path) const;

  // MDTM of a file, asked once per run: a copy's source was inspected before it is fetched.
  std::chrono::system_clock::time_point ModificationTime(const std::string& path);

  void Upload(const std::string& localFile, const std::string& path);
  void DeleteFile(const std::string& path);
  void Rename(const std::string& from, const std::string& to);
  void MakeDirectory(const std::string& path);
  void RemoveDirectory(const std::string& path);

  // Set when a run prepares the location: whether the run has said that this server cannot set
  // file times, and the size up to which the run hashes its files.
  bool TimesWarned = false;
  std::int64_t HashLimit = 0;

private:
  void Note(const std::string& path, std::optional<TFtpItem::Kind> kind);
  template <typename Change> void Apply(const std::string& path, Change change, std::optional<TFtpItem::Kind> kind);

  struct TDownload {
    std::string Path;  // on the server
    std::uint64_t Device = 0, Inode = 0;
    std::int64_t Size = 0, ModifiedSeconds = 0, ModifiedNanoseconds = 0;
    bool operator==(const TDownload&) const = default;
  };
  static std::optional<TDownload> Identify(const std::string& localFile, const std::string& path);

  std::map<std::string, std::vector<TFtpItem>> listings_;
  std::map<std::string, TDownload> downloads_;  // by local cache file
  std::map<std::string, std::chrono::system_clock::time_point> times_;  // by server path
};

// Existence tests and recursive removal on the server.
bool FTPFileExists(TFtpConnection& connection, const std::string& path);
bool FTPDirectoryExists(TFtpConnection& connection, const std::string& path);
void FTPDeleteDirectory(TFtpConnection& connection, const std::string& path, bool recursive);

}  // namespace orvel
