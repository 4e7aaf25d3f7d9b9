/*
 * Runs a real FTP daemon on the loopback interface for tests and controls it from outside. The
 * constructor first checks that the chosen kind can run here. Prepare then builds a throwaway home
 * folder holding the served root and the kind's user database or configuration. Start picks or
 * reuses a port, spawns the daemon in its own process group and waits for its 220 greeting. Stop,
 * Pause and Resume signal the daemon and every process it started, found through /proc. Put,
 * MakeFolder and SetListing write straight into the served root or into files the pyftpdlib script
 * reads, and hand the files to the user the daemon serves as.
 */
#include "engine/tests/ftp/FtpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <pwd.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

// Passed to every spawned process so tools and daemons inherit this process's environment.
extern char** environ;

namespace orvel::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Absolute paths, because posix_spawn runs the path as given without searching PATH.
constexpr const char* PureFtpd = "/usr/sbin/pure-ftpd";
constexpr const char* PurePw = "/usr/bin/pure-pw";
constexpr const char* OpenSsl = "/usr/bin/openssl";
// Debian's interpreter, where python3-pyftpdlib lives (a python3 earlier in PATH may lack it).
constexpr const char* Python = "/usr/bin/python3";
// pure-ftpd refuses to run virtual users as root; "nobody" owns what they write.
constexpr uid_t PureFtpdUid = 65534;
constexpr gid_t PureFtpdGid = 65534;

// Used only for the vsftpd kind, which needs a real system account.
constexpr const char* UserAdd = "/usr/sbin/useradd";
constexpr const char* UserDel = "/usr/sbin/userdel";
constexpr const char* ChPasswd = "/usr/sbin/chpasswd";
// vsftpd logs its users in through PAM; the service only checks the account's password.
constexpr const char* PamService = "orvel-test-vsftpd";
// WritePamService keeps this file holding exactly PamRules.
constexpr const char* PamFile = "/etc/pam.d/orvel-test-vsftpd";
constexpr const char* PamRules = "auth required pam_unix.so\naccount required pam_unix.so\nsession required pam_permit.so\n";
// Accounts made for vsftpd are named after the test process, so a killed run's are found again.
constexpr const char* AccountPrefix = "orvft";

// Located beside this source file through the path the compiler recorded in __FILE__.
fs::path ScriptPath() { return fs::path(__FILE__).parent_path() / "pyftpd.py"; }

// Where scripts/setup unpacked vsftpd and ProFTPD: build/ftpd/root of the source tree, found
// upwards from this file so a moved fixture still finds it; ORVEL_FTPD_ROOT overrides.
fs::path FtpdRoot() {
  // A non-empty environment setting wins over the search below.
  if (const char* root = std::getenv("ORVEL_FTPD_ROOT"); root && *root) return root;
  // Climbs one folder per step and stops before "/", since "/" has no relative part. For example,
  // .../engine/tests/ftp, then .../engine/tests, and so on.
  for (fs::path folder = fs::path(__FILE__).parent_path(); folder.has_relative_path(); folder = folder.parent_path()) {
    std::error_code error;
    if (fs::is_directory(folder / "build" / "ftpd" / "root", error)) return folder / "build" / "ftpd" / "root";
  }
  // When no folder matched, this path is returned anyway, and Unavailable then reports the binary
  // as missing.
  return fs::path(__FILE__).parent_path() / "build" / "ftpd" / "root";
}

fs::path VsftpdBinary() { return FtpdRoot() / "usr/sbin/vsftpd"; }
fs::path ProftpdBinary() { return FtpdRoot() / "usr/sbin/proftpd"; }

bool IsPureFtpd(FtpServer::Kind kind) {
  return kind == FtpServer::Kind::PureFtpd || kind == FtpServer::Kind::PureFtpdNoRename;
}

// Every kind served by neither pure-ftpd, vsftpd nor ProFTPD is served by the Python script.
bool IsPyftpdlib(FtpServer::Kind kind) {
  return !IsPureFtpd(kind) && kind != FtpServer::Kind::Vsftpd && kind != FtpServer::Kind::Proftpd;
}

bool IsHostile(FtpServer::Kind kind) {
  return kind == FtpServer::Kind::Hostile || kind == FtpServer::Kind::HostileListOnly;
}

// Two lowercase digits per byte, high half first: "/a" gives "2f61". This turns any folder path or
// listing line into plain characters for file names and lines.
std::string Hex(std::string_view bytes) {
  static constexpr char Digits[] = "0123456789abcdef";
  std::string result;
  for (unsigned char c : bytes) {
    result += Digits[c >> 4];
    result += Digits[c & 15];
  }
  return result;
}

std::string RandomText(std::size_t length) {
  static constexpr char Alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device device;
  // sizeof counts the terminating NUL, so the last valid index is sizeof - 2, which gives 62
  // letters and digits. Used for crypt salts.
  std::uniform_int_distribution<std::size_t> pick(0, sizeof Alphabet - 2);
  std::string result;
  for (std::size_t i = 0; i < length; ++i) result += Alphabet[pick(device)];
  return result;
}

// The pointers point into the strings of `args`, so `args` must outlive the result unchanged. The
// trailing nullptr ends the list as posix_spawn requires.
std::vector<char*> Argv(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return argv;
}

// Runs a tool with `input` on its standard input; returns its exit status and output.
int RunTool(std::vector<std::string> args, const std::string& input, std::string& output) {
  // Both pipes are close-on-exec, so only the dup2'd copies reach the tool. Closing the parent's
  // write end later then gives the tool end of input.
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // Standard error goes into the same pipe, so a failing tool's message comes back in `output`.
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  std::vector<char*> argv = Argv(args);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  // The child's pipe ends are already closed here. The loop writes the whole input, resuming after
  // partial writes, and only when the spawn worked.
  if (spawned == 0) {
    for (std::size_t done = 0; done < input.size();) {
      const ssize_t written = ::write(in[1], input.data() + done, input.size() - done);
      if (written <= 0 && errno != EINTR) break;
      if (written > 0) done += static_cast<std::size_t>(written);
    }
  }
  ::close(in[1]);
  // Reads until end of file, which comes once the tool and every copy of the pipe's write end are
  // gone. A read interrupted by a signal is retried.
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(out[0], buffer, sizeof buffer);
    if (got > 0) {
      output.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(out[0]);
  // Thrown only after every descriptor is closed, so a failed spawn leaks none.
  if (spawned != 0) throw std::system_error(spawned, std::generic_category(), "cannot run " + args[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A normal exit gives its code. A death by signal gives 128 plus the signal number, so SIGKILL
  // gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Binds to port 0 so the kernel picks a free port, reads it back with getsockname and releases it.
// Another process may take it before the daemon binds it, which Start retries.
std::uint16_t FreePort() {
  const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) throw std::system_error(errno, std::generic_category(), "socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    const int error = errno;
    ::close(probe);
    throw std::system_error(error, std::generic_category(), "cannot find a free port");
  }
  ::close(probe);
  return ntohs(address.sin_port);
}

// Whether a server answers its greeting ("220 ") on the port.
bool Greets(std::uint16_t port) {
  const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  // A two-second receive timeout makes a silent server end the wait instead of blocking Launch.
  timeval limit{2, 0};
  ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  bool greeted = false;
  if (::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    std::string text;
    char buffer[512];
    for (;;) {
      const ssize_t got = ::recv(sock, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      text.append(buffer, static_cast<std::size_t>(got));
      // A greeting may span several "220-" lines. Only a line starting "220 " counts, at the start
      // of the text or after a newline.
      if (text.rfind("220 ", 0) == 0 || text.find("\n220 ") != std::string::npos) {
        greeted = true;
        break;
      }
    }
  }
  ::close(sock);
  return greeted;
}

// Returns the whole file byte for byte; a file that cannot be opened yields an empty string.
std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Gives one spelling per folder: "data/" becomes "/data", and "" or "///" become "/".
std::string Normalised(std::string folder) {
  if (folder.empty() || folder[0] != '/') folder.insert(0, "/");
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// The fields read from /proc/<pid>/stat: state letter, parent, and process group.
struct TProcess {
  pid_t Pid = 0, Parent = 0, Group = 0;
  char State = 0;
};

std::vector<TProcess> Processes() {
  std::vector<TProcess> result;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string stat = ReadText(entry.path() / "stat");
    // The command name in parentheses may hold spaces or ')', so fields are read after the last
    // ')': state, parent, then group.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 1));
    TProcess process;
    // Entries whose stat is empty or cannot be parsed, such as processes that ended meanwhile, are
    // skipped.
    if (!(fields >> process.State >> process.Parent >> process.Group)) continue;
    process.Pid = static_cast<pid_t>(std::atoi(entry.path().filename().c_str()));
    result.push_back(process);
  }
  return result;
}

// The server and every process it started: its process group, and the sessions that vsftpd
// moves into sessions of their own, found by parentage. vsftpd forks twice per connection, so a
// session's parent is this process (the subreaper) at once; those are told apart from other
// servers' by `marker` (this server's folder) on their command line.
std::vector<TProcess> Family(pid_t server, const std::string& marker) {
  // Takes one snapshot of /proc; processes started after it are not seen.
  std::vector<TProcess> all = Processes(), family;
  std::vector<pid_t> members = {server};
  const pid_t self = ::getpid();
  auto ours = [&](const TProcess& process) {
    if (process.Parent != self) return false;
    std::string line = ReadText("/proc/" + std::to_string(process.Pid) + "/cmdline");
    std::replace(line.begin(), line.end(), '\0', ' ');
    return line.find(marker) != std::string::npos;
  };
  // Repeats until a pass adds nothing. Each pass adds processes in the server's group, children of
  // members and marked children of this process, so grandchildren are found on later passes.
  for (std::size_t grown = 1; grown;) {
    grown = 0;
    for (const TProcess& process : all) {
      if (std::find(members.begin(), members.end(), process.Pid) != members.end()) continue;
      if (process.Group == server || std::find(members.begin(), members.end(), process.Parent) != members.end() ||
          ours(process)) {
        members.push_back(process.Pid);
        ++grown;
      }
    }
  }
  for (const TProcess& process : all)
    if (std::find(members.begin(), members.end(), process.Pid) != members.end()) family.push_back(process);
  return family;
}

// Signals the whole group first, then each family member by pid, to reach sessions that left the
// group. Errors for processes already gone are ignored.
void Signal(const std::vector<TProcess>& family, pid_t server, int signal) {
  ::kill(-server, signal);
  for (const TProcess& process : family) ::kill(process.Pid, signal);
}

// Whether some process of the server is not stopped ("T" in /proc/<pid>/stat).
bool FamilyHasRunningMember(pid_t server, const std::string& marker) {
  // Zombies and dead processes count as stopped too, since they can no longer reply.
  for (const TProcess& process : Family(server, marker))
    if (process.State != 'T' && process.State != 't' && process.State != 'Z' && process.State != 'X') return true;
  return false;
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// A SHA-512 crypt hash of `password`, fast enough for quick logins.
std::string CryptHash(const std::string& password) {
  std::string hash;
  // The password goes in on standard input, not the command line. The output's line ending is
  // trimmed below.
  if (RunTool({OpenSsl, "passwd", "-6", "-salt", RandomText(16), "-stdin"}, password + "\n", hash) != 0)
    throw std::runtime_error("openssl passwd failed: " + hash);
  return Trimmed(hash);
}

// useradd and userdel fail while another process holds the lock on /etc/passwd (tests run in
// parallel): try again for a while.
int RunAccountTool(const std::vector<std::string>& args, std::string& output) {
  // Up to 100 tries 50 ms apart, about five seconds. Only a failure whose output mentions "lock"
  // is retried; any other status is returned at once.
  int status = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    output.clear();
    status = RunTool(args, "", output);
    if (status == 0 || output.find("lock") == std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return status;
}

// Accounts left by test processes that are gone (killed before their clean-up).
void RemoveStaleAccounts() {
  std::vector<std::string> stale;
  ::setpwent();
  while (const passwd* entry = ::getpwent()) {
    const std::string name = entry->pw_name;
    if (!name.starts_with(AccountPrefix)) continue;
    // Names are the prefix, a pid, "x" and a counter, so "orvft1234x0" yields "1234". Names whose
    // middle is not all digits are skipped.
    const std::string pid = name.substr(std::strlen(AccountPrefix), name.find('x') - std::strlen(AccountPrefix));
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    // No /proc entry for the pid means the process that made the account has exited.
    if (!fs::exists("/proc/" + pid)) stale.push_back(name);
  }
  ::endpwent();
  for (const std::string& name : stale) {
    std::string output;
    RunAccountTool({UserDel, name}, output);  // another process may be removing it as well
  }
}

// vsftpd and ProFTPD enter the root folder as the FTP user: every folder above it must let others
// pass (not read). The throwaway folders of the tests (named "orvel-...") are opened for that;
// any other folder that does not let others pass is left alone and reported.
void LetOthersPass(const fs::path& root) {
  // Starts at the root's parent, the "orvel-ftp-..." home made by Prepare, and climbs to just
  // below "/".
  for (fs::path folder = root.parent_path(); folder.has_relative_path(); folder = folder.parent_path()) {
    const fs::perms mode = fs::status(folder).permissions();
    if ((mode & fs::perms::others_exec) != fs::perms::none) continue;
    if (!folder.filename().string().starts_with("orvel-"))
      throw std::runtime_error("the FTP user cannot pass through " + folder.string() +
                               "; set TMPDIR to a folder below which others may pass");
    // Adds only the pass bit for group and others, not read, so listings of those folders stay
    // closed.
    fs::permissions(folder, fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
  }
}

void WritePamService() {
  // Already in place: nothing to write, which also spares parallel tests from racing on the file.
  if (ReadText(PamFile) == PamRules) return;
  // Written to a file named with this pid, then renamed over the target. A concurrent reader sees
  // either the old file or the whole new one.
  const std::string temp = std::string(PamFile) + "." + std::to_string(::getpid());
  std::ofstream(temp) << PamRules;
  if (::rename(temp.c_str(), PamFile) != 0)
    throw std::system_error(errno, std::generic_category(), std::string("cannot write ") + PamFile);
}

}  // namespace

const char* FtpServer::Name(Kind kind) {
  switch (kind) {
    case Kind::PureFtpd: return "PureFtpd";
    case Kind::PureFtpdNoRename: return "PureFtpdNoRename";
    case Kind::ListOnly: return "ListOnly";
    case Kind::Hostile: return "Hostile";
    case Kind::HostileListOnly: return "HostileListOnly";
    case Kind::NoRename: return "NoRename";
    case Kind::RenameNoReplace: return "RenameNoReplace";
    case Kind::NoDotNames: return "NoDotNames";
    case Kind::Vsftpd: return "Vsftpd";
    case Kind::Proftpd: return "Proftpd";
    case Kind::NoSetTime: return "NoSetTime";
    case Kind::FoldsCase: return "FoldsCase";
  }
  // Reached only for a value outside the listed kinds.
  return "?";
}

// False for the kinds treated as giving only ls-style listings. For the pyftpdlib kinds it also
// adds --no-mlsd in Command, and SetListing picks its line format from it.
bool FtpServer::MachineListing(Kind kind) {
  return kind != Kind::ListOnly && kind != Kind::HostileListOnly && kind != Kind::Vsftpd;
}

bool FtpServer::HonoursPermissions(Kind kind) { return !IsPyftpdlib(kind); }

// An empty string means the kind can run here; otherwise the text says why not. The constructor
// throws it.
std::string FtpServer::Unavailable(Kind kind) {
  if (IsPureFtpd(kind)) {
    if (::geteuid() != 0) return "pure-ftpd runs its virtual users only when started as root";
    for (const char* tool : {PureFtpd, PurePw, OpenSsl})
      if (::access(tool, X_OK) != 0) return std::string(tool) + " is missing (scripts/setup installs it)";
    return {};
  }
  if (kind == Kind::Vsftpd || kind == Kind::Proftpd) {
    if (::geteuid() != 0)
      return std::string(Name(kind)) + " needs root to switch to its FTP user";
    const fs::path binary = kind == Kind::Vsftpd ? VsftpdBinary() : ProftpdBinary();
    if (::access(binary.c_str(), X_OK) != 0)
      return binary.string() + " is missing (scripts/setup unpacks it)";
    std::vector<const char*> tools = {OpenSsl};
    if (kind == Kind::Vsftpd) tools.insert(tools.end(), {UserAdd, UserDel, ChPasswd});
    for (const char* tool : tools)
      if (::access(tool, X_OK) != 0) return std::string(tool) + " is missing";
    if (kind == Kind::Vsftpd && ::access("/etc/pam.d", W_OK) != 0)
      return "vsftpd needs a PAM service, and /etc/pam.d is not writable";
    return {};
  }
  // A function-local static runs the Python checks once per process; every pyftpdlib kind reuses
  // the answer.
  static const std::string python = [] {
    if (::access(Python, X_OK) != 0) return std::string(Python) + " is missing (scripts/setup installs it)";
    if (!fs::exists(ScriptPath())) return "the test server script " + ScriptPath().string() + " is missing";
    std::string output;
    if (RunTool({Python, "-c", "import pyftpdlib"}, "", output) != 0)
      return "python3-pyftpdlib is missing (scripts/setup installs it): " + output;
    return std::string();
  }();
  return python;
}

// Prepare must come before Start: Start chowns the root it makes, and Command reads the
// configuration files it writes.
FtpServer::FtpServer(Kind kind) : kind_(kind) {
  if (const std::string why = Unavailable(kind); !why.empty()) throw std::runtime_error(why);
  Prepare();
  Start();
}

FtpServer::~FtpServer() {
  // The daemon dies before its home is deleted. The system account is removed only after no
  // process of it is left.
  Stop();
  std::error_code ignored;
  fs::remove_all(home_, ignored);
  if (!account_.empty()) {
    std::string output;
    RunAccountTool({UserDel, account_}, output);
  }
}

// Meaningful only after Start, since the port is chosen there.
TFtpClient::Settings FtpServer::Settings() const {
  TFtpClient::Settings settings;
  settings.Host = "127.0.0.1";
  settings.Port = port_;
  settings.UserName = user_;
  settings.Password = password_;
  settings.ConnectTimeout = std::chrono::seconds(10);
  settings.StallTimeout = std::chrono::seconds(30);
  return settings;
}

void FtpServer::Prepare() {
  const char* base = std::getenv("TMPDIR");
  // The folder name starts with "orvel-", which is what lets LetOthersPass open it for the FTP
  // user.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/orvel-ftp-XXXXXX";
  if (!::mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  home_ = pattern;
  root_ = home_ / "root";
  fs::create_directories(root_);
  fs::create_directories(home_ / "listings");
  // By default the test process owns the served files; the branches below switch to the user the
  // daemon serves as.
  ownerUid_ = ::geteuid();
  ownerGid_ = ::getegid();
  if (kind_ == Kind::Vsftpd || kind_ == Kind::Proftpd) LetOthersPass(root_);
  if (kind_ == Kind::Vsftpd) return PrepareVsftpd();
  if (kind_ == Kind::Proftpd) return PrepareProftpd();
  if (!IsPureFtpd(kind_)) return;

  // A virtual user in a database of its own; a fast crypt hash keeps logins quick (pure-pw's
  // default hash costs seconds per login).
  ownerUid_ = PureFtpdUid;
  ownerGid_ = PureFtpdGid;
  const std::string hash = CryptHash(password_);
  const fs::path passwd = home_ / "pureftpd.passwd";
  // One line of user, hash, uid, gid, empty fields and home. The home ends in "/./", which
  // pure-ftpd reads as the chroot point.
  std::ofstream(passwd) << user_ << ':' << hash << ':' << PureFtpdUid << ':' << PureFtpdGid << "::" << root_.string()
                        << "/./::::::::::::\n";
  std::string output;
  // Compiles the text file into the database that Command hands to pure-ftpd with -l puredb:.
  if (RunTool({PurePw, "mkdb", (home_ / "pureftpd.pdb").string(), "-f", passwd.string()}, "", output) != 0)
    throw std::runtime_error("pure-pw mkdb failed: " + output);
}

// vsftpd serves system accounts only: one made for this server, without a home or a login shell,
// whose home is the root folder.
void FtpServer::PrepareVsftpd() {
  // Clears accounts of killed runs first, so they do not pile up in the passwd database.
  RemoveStaleAccounts();
  static int made = 0;
  // The process-wide counter keeps names unique when one test process starts several vsftpd
  // servers.
  const std::string name = AccountPrefix + std::to_string(::getpid()) + "x" + std::to_string(made++);
  std::string output;
  if (RunAccountTool({UserAdd, "--no-create-home", "--home-dir", root_.string(), "--shell", "/usr/sbin/nologin",
                      "--no-user-group", "--gid", std::to_string(PureFtpdGid), name},
                     output) != 0)
    throw std::runtime_error("useradd failed: " + output);
  account_ = name;
  // chpasswd -e takes the already hashed password, so the clear text never reaches it.
  if (RunTool({ChPasswd, "-e"}, name + ":" + CryptHash(password_) + "\n", output) != 0)
    throw std::runtime_error("chpasswd failed: " + output);
  // useradd chose the uid, so it is read back from the passwd database for later chowns.
  const passwd* entry = ::getpwnam(name.c_str());
  if (!entry) throw std::runtime_error("the account " + name + " was made but cannot be found");
  ownerUid_ = entry->pw_uid;
  ownerGid_ = entry->pw_gid;
  user_ = name;
  WritePamService();

  // vsftpd runs its unprivileged helper in an empty folder that only root may write.
  const fs::path empty = home_ / "empty";
  fs::create_directories(empty);
  // Mode 0711: only the owner, this root process, may write.
  fs::permissions(empty, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  std::ofstream config(home_ / "vsftpd.conf");
  // "PORT" is a placeholder that Command replaces once the port is known.
  config << "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=PORT\nbackground=NO\n"
            "anonymous_enable=NO\nlocal_enable=YES\nwrite_enable=YES\nlocal_umask=022\n"
            "chroot_local_user=YES\nallow_writeable_chroot=YES\nlocal_root="
         << root_.string() << "\nsecure_chroot_dir=" << empty.string() << "\npam_service_name=" << PamService
         << "\n"
            // No namespaces or seccomp filter: containers and sanitizers do not allow them.
            "seccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\n"
            "force_dot_files=YES\ncheck_shell=NO\nxferlog_enable=NO\nvsftpd_log_file=/dev/null\n"
            "max_per_ip=0\nmax_clients=0\n";
  if (!config) throw std::runtime_error("cannot write the vsftpd configuration");
}

// ProFTPD's virtual user comes from a user file of its own; like pure-ftpd's, it runs as nobody.
void FtpServer::PrepareProftpd() {
  ownerUid_ = PureFtpdUid;
  ownerGid_ = PureFtpdGid;
  const fs::path users = home_ / "ftpd.passwd";
  std::ofstream(users) << user_ << ':' << CryptHash(password_) << ':' << PureFtpdUid << ':' << PureFtpdGid
                       << "::" << root_.string() << ":/usr/sbin/nologin\n";
  // Mode 0600: read and write for the owner only.
  fs::permissions(users, fs::perms::owner_read | fs::perms::owner_write);  // ProFTPD refuses a readable one
  std::ofstream config(home_ / "proftpd.conf");
  // "PORT" again awaits Command. ListOptions "-a" makes listings include dot files.
  config << "ServerType standalone\nDefaultServer on\nDefaultAddress 127.0.0.1\nSocketBindTight on\n"
            "UseIPv6 off\nPort PORT\nUser nobody\nGroup nogroup\nUmask 022\n"
            "PidFile "
         << (home_ / "proftpd.pid").string() << "\nScoreboardFile " << (home_ / "proftpd.scoreboard").string()
         << "\nSystemLog " << (home_ / "proftpd.log").string()
         << "\nDelayTable none\nWtmpLog off\nUseReverseDNS off\nTransferLog none\nUseFtpUsers off\n"
            "AuthPAM off\nAuthOrder mod_auth_file.c\nAuthUserFile "
         << users.string()
         << "\nRequireValidShell off\nDefaultRoot ~\nAllowOverwrite on\nListOptions \"-a\"\n"
            "MaxInstances 100\n";
  if (!config) throw std::runtime_error("cannot write the ProFTPD configuration");
}

// The daemon's command line; the configuration files take the port when it is known.
std::vector<std::string> FtpServer::Command() const {
  // pure-ftpd takes its address and port on the command line, so no configuration file is
  // rewritten.
  if (IsPureFtpd(kind_)) {
    std::vector<std::string> args = {PureFtpd, "-S", "127.0.0.1," + std::to_string(port_),
                                     "-l", "puredb:" + (home_ / "pureftpd.pdb").string(),
                                     "-E",  // no anonymous logins
                                     "-A",  // chroot: the user sees the root folder as "/"
                                     "-H",  // no reverse lookups
                                     "-D",  // list dot files too, temporary files included
                                     "-f", "none"};
    // -G makes pure-ftpd refuse renames.
    if (kind_ == Kind::PureFtpdNoRename) args.push_back("-G");
    return args;
  }
  if (kind_ == Kind::Vsftpd || kind_ == Kind::Proftpd) {
    const bool vsftpd = kind_ == Kind::Vsftpd;
    const fs::path config = home_ / (vsftpd ? "vsftpd.conf" : "proftpd.conf");
    std::string text = ReadText(config);
    // The template keeps its placeholder; a copy with the port filled in is written to port.conf,
    // so a later Start on a new port can fill it again.
    text.replace(text.find("PORT"), 4, std::to_string(port_));
    std::ofstream(home_ / "port.conf") << text;
    if (vsftpd) return {VsftpdBinary().string(), (home_ / "port.conf").string()};
    return {ProftpdBinary().string(), "--nodaemon", "--config", (home_ / "port.conf").string()};
  }
  // The script also logs each command to commands.log and reads scripted failures from faults.
  // Commands and FailNext use those two files.
  std::vector<std::string> args = {Python, ScriptPath().string(), "--port", std::to_string(port_),
                                   "--root", root_.string(), "--user", user_, "--password", password_,
                                   "--commands", (home_ / "commands.log").string(), "--faults", (home_ / "faults").string()};
  if (!MachineListing(kind_)) args.push_back("--no-mlsd");
  if (IsHostile(kind_)) args.insert(args.end(), {"--listings", (home_ / "listings").string()});
  if (kind_ == Kind::NoRename) args.push_back("--no-rename");
  if (kind_ == Kind::RenameNoReplace) args.push_back("--rename-no-replace");
  if (kind_ == Kind::NoDotNames) args.push_back("--no-dot-names");
  if (kind_ == Kind::NoSetTime) args.push_back("--no-mfmt");
  if (kind_ == Kind::FoldsCase) args.push_back("--fold-case");
  return args;
}

void FtpServer::ChownTree(const fs::path& path) const {
  // lchown changes a symbolic link itself, never its target.
  if (::lchown(path.c_str(), ownerUid_, ownerGid_) != 0)
    throw std::system_error(errno, std::generic_category(), "chown " + path.string());
  // Only a real directory is descended. The iterator does not follow links inside the tree either.
  if (!fs::is_directory(fs::symlink_status(path))) return;
  for (const auto& entry : fs::recursive_directory_iterator(path))
    if (::lchown(entry.path().c_str(), ownerUid_, ownerGid_) != 0)
      throw std::system_error(errno, std::generic_category(), "chown " + entry.path().string());
}

bool FtpServer::Launch(std::string& failure) {
  std::vector<std::string> args = Command();

  // Sessions that pure-ftpd forks become our children when it dies, so Stop can reap them all.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  // Every launch appends to the same log, which failure messages quote.
  const fs::path log = home_ / "server.log";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input is /dev/null. Output is appended to the log, and standard error is duplicated
  // from it, so the open must come first.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The daemon gets a new process group whose id is its own pid; Stop and Signal rely on that.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attributes, 0);  // its own group: Stop kills every session with it
  sigset_t signals;
  sigemptyset(&signals);
  // The mask is set while the set is still empty, so the daemon starts with no signal blocked. The
  // same variable then lists the signals reset to their default action.
  posix_spawnattr_setsigmask(&attributes, &signals);
  sigaddset(&signals, SIGPIPE);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGCHLD);
  posix_spawnattr_setsigdefault(&attributes, &signals);
  std::vector<char*> argv = Argv(args);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) {
    failure = "cannot run " + args[0] + ": " + std::strerror(spawned);
    return false;
  }
  pid_ = pid;

  // Polls every 20 ms for up to 20 seconds. An early exit fails with the log text; a greeting
  // succeeds.
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      failure = std::string(Name(kind_)) + " exited at start: " + ReadText(log);
      return false;
    }
    if (Greets(port_)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // A daemon that never greeted is killed, so a retry does not find it still holding the port.
  Stop();
  failure = std::string(Name(kind_)) + " did not answer on port " + std::to_string(port_) + ": " + ReadText(log);
  return false;
}

void FtpServer::Start() {
  // Already running: the port and processes stay as they are.
  if (Running()) return;
  // Runs before every launch, so files put while the server was stopped also belong to the serving
  // user.
  ChownTree(root_);
  std::string failure;
  // The first start probes new ports, up to 5 tries. A restart keeps its port so clients built
  // from Settings still reach it, retrying 50 times, 100 ms apart.
  if (port_ == 0) {
    // Another process may take the probed port before the server binds it: try a few.
    for (int attempt = 0; attempt < 5; ++attempt) {
      port_ = FreePort();
      if (Launch(failure)) return;
    }
    // Reset so a later Start probes afresh instead of retrying a port that failed.
    port_ = 0;
  } else {
    // Restarting on the same port; connections of the killed server may hold it a moment.
    for (int attempt = 0; attempt < 50; ++attempt) {
      if (Launch(failure)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  throw std::runtime_error("cannot start the FTP server: " + failure);
}

void FtpServer::Stop() {
  if (pid_ <= 0) return;
  // The family is collected before the kill, because parentage changes as processes die.
  const std::vector<TProcess> family = Family(pid_, home_.string());
  Signal(family, pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // Its sessions were handed to us (subreaper) as it died; wait until none is left.
  while (::waitpid(-pid_, &status, 0) > 0 || errno == EINTR) {
  }
  // Waits for family members that left the group. Calls for processes that are not children of
  // this process fail at once.
  for (const TProcess& process : family)
    while (::waitpid(process.Pid, &status, 0) < 0 && errno == EINTR) {
    }
  pid_ = -1;
}

void FtpServer::Pause() {
  // Only a server that was launched and not yet stopped has processes to signal.
  if (pid_ <= 0) return;
  Signal(Family(pid_, home_.string()), pid_, SIGSTOP);
  // Return only once every process of the server has stopped, so no reply slips out after.
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  // Polls every millisecond for up to 10 seconds, and returns even if some process never stopped.
  while (Clock::now() < deadline && FamilyHasRunningMember(pid_, home_.string()))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void FtpServer::Resume() {
  if (pid_ > 0) Signal(Family(pid_, home_.string()), pid_, SIGCONT);
}

fs::path FtpServer::Local(const std::string& serverPath) const {
  // Leading slashes are stripped because joining an absolute path would replace the root. Both ""
  // and "/" map to the root itself.
  std::string_view relative = serverPath;
  while (!relative.empty() && relative.front() == '/') relative.remove_prefix(1);
  return relative.empty() ? root_ : root_ / relative;
}

void FtpServer::MakeFolder(const std::string& serverPath) const {
  const fs::path folder = Local(serverPath);
  fs::create_directories(folder);
  // Chowns from the deepest folder upwards, stopping at the root, which Start chowns.
  for (fs::path step = folder; step != root_ && step.has_relative_path(); step = step.parent_path())
    if (::lchown(step.c_str(), ownerUid_, ownerGid_) != 0)
      throw std::system_error(errno, std::generic_category(), "chown " + step.string());
}

void FtpServer::Put(const std::string& serverPath, const std::string& content) const {
  const fs::path file = Local(serverPath);
  // The parent is made relative to the root, so it passes through Local and MakeFolder again.
  MakeFolder(file.parent_path().lexically_relative(root_).string());
  {
    // The inner scope closes and flushes the stream before the chown below.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + file.string());
  }
  if (::lchown(file.c_str(), ownerUid_, ownerGid_) != 0)
    throw std::system_error(errno, std::generic_category(), "chown " + file.string());
}

void FtpServer::SetRawListing(const std::string& folder, const std::vector<std::string>& lines) const {
  if (!IsHostile(kind_)) throw std::logic_error("only the hostile kinds script their listings");
  MakeFolder(folder);
  // The file name is the hex of the normalised folder: "/data/" becomes "/data", then
  // "2f64617461".
  std::ofstream out(home_ / "listings" / Hex(Normalised(folder)), std::ios::trunc);
  // Each line is written as 'x' followed by its hex, so any byte, newlines included, survives the
  // line-based file.
  for (const std::string& line : lines) out << 'x' << Hex(line) << '\n';
  if (!out) throw std::runtime_error("cannot write the listing of " + folder);
}

std::vector<std::string> FtpServer::Commands() const {
  if (!IsPyftpdlib(kind_)) throw std::logic_error("only the pyftpdlib kinds log their commands");
  std::vector<std::string> commands;
  // One command per line of the log; a missing log gives an empty list.
  std::istringstream lines(ReadText(home_ / "commands.log"));
  for (std::string line; std::getline(lines, line);) commands.push_back(line);
  return commands;
}

void FtpServer::FailNext(const std::string& verb, const std::string& reply) const {
  if (!IsPyftpdlib(kind_)) throw std::logic_error("only the pyftpdlib kinds script faults");
  // Appends, so several scripted faults can wait in the file at once.
  std::ofstream out(home_ / "faults", std::ios::app);
  out << verb << ' ' << reply << '\n';
  if (!out) throw std::runtime_error("cannot script a fault for " + verb);
}

void FtpServer::SetListing(const std::string& folder, const std::vector<Entry>& entries) const {
  std::vector<std::string> lines;
  for (const Entry& entry : entries) {
    // Every entry gets the same size 1 and the same fixed time, in MLSD facts or in an ls-style
    // line, following MachineListing.
    if (MachineListing(kind_))
      lines.push_back(std::string(entry.Directory ? "type=dir;" : "type=file;size=1;") + "modify=20240101000000; " +
                      entry.Name);
    else
      lines.push_back(std::string(entry.Directory ? "drwxr-xr-x" : "-rw-r--r--") +
                      "   1 owner    group           1 Jan 01 00:00 " + entry.Name);
  }
  // Hostile kinds only: SetRawListing throws for the others.
  SetRawListing(folder, lines);
}

}  // namespace orvel::testing
