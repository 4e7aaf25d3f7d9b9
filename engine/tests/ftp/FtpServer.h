#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "engine/ftp/FtpClient.h"

namespace orvel::testing {

// A real FTP server for tests, listening on 127.0.0.1 only, on a free port, with a throwaway
// user and a fresh root folder under $TMPDIR (removed with the object). The server path "/" is
// Root() on disk. Construction starts the server; the destructor stops it.
//
//   if (auto why = FtpServer::Unavailable(kind); !why.empty()) GTEST_SKIP() << why;
//   FtpServer server(kind);
//   client.Connect(server.Settings());
class FtpServer {
public:
  enum class Kind {
    PureFtpd,          // pure-ftpd (needs root): MLSD, MDTM, SIZE, RNFR/RNTO, dot files listed
    PureFtpdNoRename,  // pure-ftpd refusing RNFR/RNTO
    ListOnly,          // pyftpdlib without MLSD/MLST: clients must read LIST
    Hostile,           // pyftpdlib with MLSD whose listings SetListing can script
    HostileListOnly,   // the same, LIST only
    // pyftpdlib with MLSD, each with one habit of servers in the field:
    NoRename,          // RNFR and RNTO unknown
    RenameNoReplace,   // RNTO refused when the target exists (IIS by default)
    NoDotNames,        // STOR refused for names beginning with "."
    NoSetTime,         // MFMT unknown: uploads keep the time of the upload
    FoldsCase,         // names matched ignoring case, as on a Windows server
    // Debian's own servers, unpacked next to the builds by scripts/setup (they conflict with
    // pure-ftpd as packages), each in the foreground with a configuration of its own:
    Vsftpd,   // vsftpd with a throwaway system account: LIST only, no MLSD
    Proftpd,  // ProFTPD with a virtual user of its own user file: MLSD
  };

  struct Entry {
    std::string Name;  // sent as is: may hold "/", "..", CR, LF, NUL
    bool Directory = false;
  };

  // Empty when `kind` can run on this machine, else the reason (for GTEST_SKIP).
  static std::string Unavailable(Kind kind);
  static const char* Name(Kind kind);
  // Whether the kind offers MLSD.
  static bool MachineListing(Kind kind);
  // Whether the server's sessions run as an account without root's rights, so that the modes
  // of files and folders under Root() hold for the FTP user.
  static bool HonoursPermissions(Kind kind);

  explicit FtpServer(Kind kind = Kind::PureFtpd);  // throws std::runtime_error when it cannot start
  ~FtpServer();
  FtpServer(const FtpServer&) = delete;
  FtpServer& operator=(const FtpServer&) = delete;

  // Start again after Stop, on the same port, with the same root and user.
  void Start();
  // Kills the server and every session it runs at once (SIGKILL) and waits until they are gone;
  // the files stay. Safe to call from a client's progress handler to cut a transfer.
  void Stop();
  bool Running() const { return pid_ > 0; }
  // Freezes the server and its sessions (SIGSTOP): connections stay open but nothing answers,
  // as with a hung server. Resume lets them go on.
  void Pause();
  void Resume();

  Kind ServerKind() const { return kind_; }
  std::uint16_t Port() const { return port_; }
  const std::string& UserName() const { return user_; }
  const std::string& Password() const { return password_; }
  const std::filesystem::path& Root() const { return root_; }
  // Host 127.0.0.1, the port, user and password, and timeouts short enough for tests.
  TFtpClient::Settings Settings() const;

  // The file or folder on disk behind a server path ("/a/b" is Root()/a/b).
  std::filesystem::path Local(const std::string& serverPath) const;
  // Writes a file or makes a folder (with parents) in the root, owned by the server's user so the
  // server may change it.
  void Put(const std::string& serverPath, const std::string& content) const;
  void MakeFolder(const std::string& serverPath) const;

  // Hostile kinds: every listing of `folder` (a server path; made when missing) answers these
  // entries, formatted as MLSD facts or `ls -l` lines as the kind lists, instead of the content.
  void SetListing(const std::string& folder, const std::vector<Entry>& entries) const;
  // The same with the exact lines to send (each gets CR LF).
  void SetRawListing(const std::string& folder, const std::vector<std::string>& lines) const;

  // The uid and gid that own what the FTP user writes.
  uid_t OwnerUid() const { return ownerUid_; }
  gid_t OwnerGid() const { return ownerGid_; }

  // pyftpdlib kinds: every command received so far, as sent ("STOR /a.txt"), PASS hidden.
  std::vector<std::string> Commands() const;
  // pyftpdlib kinds: the next `verb` received gets `reply` ("450 Busy.") instead of being run;
  // each call scripts one fault. The reply "!delete" runs the command after deleting the file it
  // names, as another machine's clean-up would.
  void FailNext(const std::string& verb, const std::string& reply) const;

private:
  void Prepare();
  void PrepareVsftpd();
  void PrepareProftpd();
  std::vector<std::string> Command() const;
  bool Launch(std::string& failure);
  void ChownTree(const std::filesystem::path& path) const;

  Kind kind_;
  std::filesystem::path home_;  // holds the root, the user database, listings and the log
  std::filesystem::path root_;
  std::string user_ = "orvel-test";
  std::string password_ = "s3cret pw:#%";
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
  uid_t ownerUid_ = 0;
  gid_t ownerGid_ = 0;
  std::string account_;  // the system account made for this server (vsftpd), removed with it
};

// Test names and failure messages show the kind by name.
inline void PrintTo(FtpServer::Kind kind, std::ostream* out) { *out << FtpServer::Name(kind); }

}  // namespace orvel::testing
