#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/FtpClient.h"

namespace orvel {

// An FTP location's connection, shared by the location, its copies and its sub-locations, with
// the listings of the current run: every existence test lists the parent folder, and without
// this a folder of N files would be listed N times. Changes made through the connection are
// written into the listings they touch.
class TFtpConnection {
public:
  TFtpClient Client;

  const std::vector<TFtpItem>& List(const std::string& folder);
  void Forget(const std::string& folder);
  void ForgetAll() { listings_.clear(); }

  void Upload(const std::string& localFile, const std::string& path);
  void DeleteFile(const std::string& path);
  void MakeDirectory(const std::string& path);
  void RemoveDirectory(const std::string& path);

private:
  void Note(const std::string& path, std::optional<TFtpItem::Kind> kind);
  template <typename Change> void Apply(const std::string& path, Change change, std::optional<TFtpItem::Kind> kind);

  std::map<std::string, std::vector<TFtpItem>> listings_;
};

// Existence tests and recursive removal on the server.
bool FTPFileExists(TFtpConnection& connection, const std::string& path);
bool FTPDirectoryExists(TFtpConnection& connection, const std::string& path);
void FTPDeleteDirectory(TFtpConnection& connection, const std::string& path, bool recursive);

}  // namespace orvel
