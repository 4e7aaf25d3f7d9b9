#include "engine/tests/ftp/FtpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

extern char** environ;

namespace orvel::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* PureFtpd = "/usr/sbin/pure-ftpd";
constexpr const char* PurePw = "/usr/bin/pure-pw";
constexpr const char* OpenSsl = "/usr/bin/openssl";
// Debian's interpreter, where python3-pyftpdlib lives (a python3 earlier in PATH may lack it).
constexpr const char* Python = "/usr/bin/python3";
// pure-ftpd refuses to run virtual users as root; "nobody" owns what they write.
constexpr uid_t PureFtpdUid = 65534;
constexpr gid_t PureFtpdGid = 65534;

fs::path ScriptPath() { return fs::path(__FILE__).parent_path() / "pyftpd.py"; }

bool IsPureFtpd(FtpServer::Kind kind) {
  return kind == FtpServer::Kind::PureFtpd || kind == FtpServer::Kind::PureFtpdNoRename;
}

bool IsHostile(FtpServer::Kind kind) {
  return kind == FtpServer::Kind::Hostile || kind == FtpServer::Kind::HostileListOnly;
}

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
  std::uniform_int_distribution<std::size_t> pick(0, sizeof Alphabet - 2);
  std::string result;
  for (std::size_t i = 0; i < length; ++i) result += Alphabet[pick(device)];
  return result;
}

std::vector<char*> Argv(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return argv;
}

// Runs a tool with `input` on its standard input; returns its exit status and output.
int RunTool(std::vector<std::string> args, const std::string& input, std::string& output) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  std::vector<char*> argv = Argv(args);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  if (spawned == 0) {
    for (std::size_t done = 0; done < input.size();) {
      const ssize_t written = ::write(in[1], input.data() + done, input.size() - done);
      if (written <= 0 && errno != EINTR) break;
      if (written > 0) done += static_cast<std::size_t>(written);
    }
  }
  ::close(in[1]);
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
  if (spawned != 0) throw std::system_error(spawned, std::generic_category(), "cannot run " + args[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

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
      if (text.rfind("220 ", 0) == 0 || text.find("\n220 ") != std::string::npos) {
        greeted = true;
        break;
      }
    }
  }
  ::close(sock);
  return greeted;
}

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Normalised(std::string folder) {
  if (folder.empty() || folder[0] != '/') folder.insert(0, "/");
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// Whether some process of group `group` is not stopped ("T" in /proc/<pid>/stat).
bool GroupHasRunningMember(pid_t group) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string stat = ReadText(entry.path() / "stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 1));
    char state = 0;
    pid_t parent = 0, processGroup = 0;
    if (!(fields >> state >> parent >> processGroup)) continue;
    if (processGroup == group && state != 'T' && state != 't' && state != 'Z' && state != 'X') return true;
  }
  return false;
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
    case Kind::NoSetTime: return "NoSetTime";
  }
  return "?";
}

bool FtpServer::MachineListing(Kind kind) {
  return kind != Kind::ListOnly && kind != Kind::HostileListOnly;
}

std::string FtpServer::Unavailable(Kind kind) {
  if (IsPureFtpd(kind)) {
    if (::geteuid() != 0) return "pure-ftpd runs its virtual users only when started as root";
    for (const char* tool : {PureFtpd, PurePw, OpenSsl})
      if (::access(tool, X_OK) != 0) return std::string(tool) + " is missing (scripts/setup installs it)";
    return {};
  }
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

FtpServer::FtpServer(Kind kind) : kind_(kind) {
  if (const std::string why = Unavailable(kind); !why.empty()) throw std::runtime_error(why);
  Prepare();
  Start();
}

FtpServer::~FtpServer() {
  Stop();
  std::error_code ignored;
  fs::remove_all(home_, ignored);
}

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
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/orvel-ftp-XXXXXX";
  if (!::mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  home_ = pattern;
  root_ = home_ / "root";
  fs::create_directories(root_);
  fs::create_directories(home_ / "listings");
  ownerUid_ = ::geteuid();
  ownerGid_ = ::getegid();
  if (!IsPureFtpd(kind_)) return;

  // A virtual user in a database of its own; a fast crypt hash keeps logins quick (pure-pw's
  // default hash costs seconds per login).
  ownerUid_ = PureFtpdUid;
  ownerGid_ = PureFtpdGid;
  std::string hash;
  if (RunTool({OpenSsl, "passwd", "-6", "-salt", RandomText(16), "-stdin"}, password_ + "\n", hash) != 0)
    throw std::runtime_error("openssl passwd failed: " + hash);
  while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r')) hash.pop_back();
  const fs::path passwd = home_ / "pureftpd.passwd";
  std::ofstream(passwd) << user_ << ':' << hash << ':' << PureFtpdUid << ':' << PureFtpdGid << "::" << root_.string()
                        << "/./::::::::::::\n";
  std::string output;
  if (RunTool({PurePw, "mkdb", (home_ / "pureftpd.pdb").string(), "-f", passwd.string()}, "", output) != 0)
    throw std::runtime_error("pure-pw mkdb failed: " + output);
}

void FtpServer::ChownTree(const fs::path& path) const {
  if (::lchown(path.c_str(), ownerUid_, ownerGid_) != 0)
    throw std::system_error(errno, std::generic_category(), "chown " + path.string());
  if (!fs::is_directory(fs::symlink_status(path))) return;
  for (const auto& entry : fs::recursive_directory_iterator(path))
    if (::lchown(entry.path().c_str(), ownerUid_, ownerGid_) != 0)
      throw std::system_error(errno, std::generic_category(), "chown " + entry.path().string());
}

bool FtpServer::Launch(std::string& failure) {
  std::vector<std::string> args;
  if (IsPureFtpd(kind_)) {
    args = {PureFtpd, "-S", "127.0.0.1," + std::to_string(port_), "-l", "puredb:" + (home_ / "pureftpd.pdb").string(),
            "-E",  // no anonymous logins
            "-A",  // chroot: the user sees the root folder as "/"
            "-H",  // no reverse lookups
            "-D",  // list dot files too, temporary files included
            "-f", "none"};
    if (kind_ == Kind::PureFtpdNoRename) args.push_back("-G");
  } else {
    args = {Python, ScriptPath().string(), "--port", std::to_string(port_), "--root", root_.string(),
            "--user", user_, "--password", password_, "--commands", (home_ / "commands.log").string(), "--faults", (home_ / "faults").string()};
    if (!MachineListing(kind_)) args.push_back("--no-mlsd");
    if (IsHostile(kind_)) args.insert(args.end(), {"--listings", (home_ / "listings").string()});
    if (kind_ == Kind::NoRename) args.push_back("--no-rename");
    if (kind_ == Kind::RenameNoReplace) args.push_back("--rename-no-replace");
    if (kind_ == Kind::NoDotNames) args.push_back("--no-dot-names");
    if (kind_ == Kind::NoSetTime) args.push_back("--no-mfmt");
  }

  // Sessions that pure-ftpd forks become our children when it dies, so Stop can reap them all.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  const fs::path log = home_ / "server.log";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attributes, 0);  // its own group: Stop kills every session with it
  sigset_t signals;
  sigemptyset(&signals);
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
  Stop();
  failure = std::string(Name(kind_)) + " did not answer on port " + std::to_string(port_) + ": " + ReadText(log);
  return false;
}

void FtpServer::Start() {
  if (Running()) return;
  ChownTree(root_);
  std::string failure;
  if (port_ == 0) {
    // Another process may take the probed port before the server binds it: try a few.
    for (int attempt = 0; attempt < 5; ++attempt) {
      port_ = FreePort();
      if (Launch(failure)) return;
    }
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
  ::kill(-pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // Its sessions were handed to us (subreaper) as it died; wait until none is left.
  while (::waitpid(-pid_, &status, 0) > 0 || errno == EINTR) {
  }
  pid_ = -1;
}

void FtpServer::Pause() {
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGSTOP);
  // Return only once every process of the group has stopped, so no reply slips out after.
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < deadline && GroupHasRunningMember(pid_))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void FtpServer::Resume() {
  if (pid_ > 0) ::kill(-pid_, SIGCONT);
}

fs::path FtpServer::Local(const std::string& serverPath) const {
  std::string_view relative = serverPath;
  while (!relative.empty() && relative.front() == '/') relative.remove_prefix(1);
  return relative.empty() ? root_ : root_ / relative;
}

void FtpServer::MakeFolder(const std::string& serverPath) const {
  const fs::path folder = Local(serverPath);
  fs::create_directories(folder);
  for (fs::path step = folder; step != root_ && step.has_relative_path(); step = step.parent_path())
    if (::lchown(step.c_str(), ownerUid_, ownerGid_) != 0)
      throw std::system_error(errno, std::generic_category(), "chown " + step.string());
}

void FtpServer::Put(const std::string& serverPath, const std::string& content) const {
  const fs::path file = Local(serverPath);
  MakeFolder(file.parent_path().lexically_relative(root_).string());
  {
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
  std::ofstream out(home_ / "listings" / Hex(Normalised(folder)), std::ios::trunc);
  for (const std::string& line : lines) out << 'x' << Hex(line) << '\n';
  if (!out) throw std::runtime_error("cannot write the listing of " + folder);
}

std::vector<std::string> FtpServer::Commands() const {
  if (IsPureFtpd(kind_)) throw std::logic_error("only the pyftpdlib kinds log their commands");
  std::vector<std::string> commands;
  std::istringstream lines(ReadText(home_ / "commands.log"));
  for (std::string line; std::getline(lines, line);) commands.push_back(line);
  return commands;
}

void FtpServer::FailNext(const std::string& verb, const std::string& reply) const {
  if (IsPureFtpd(kind_)) throw std::logic_error("only the pyftpdlib kinds script faults");
  std::ofstream out(home_ / "faults", std::ios::app);
  out << verb << ' ' << reply << '\n';
  if (!out) throw std::runtime_error("cannot script a fault for " + verb);
}

void FtpServer::SetListing(const std::string& folder, const std::vector<Entry>& entries) const {
  std::vector<std::string> lines;
  for (const Entry& entry : entries) {
    if (MachineListing(kind_))
      lines.push_back(std::string(entry.Directory ? "type=dir;" : "type=file;size=1;") + "modify=20240101000000; " +
                      entry.Name);
    else
      lines.push_back(std::string(entry.Directory ? "drwxr-xr-x" : "-rw-r--r--") +
                      "   1 owner    group           1 Jan 01 00:00 " + entry.Name);
  }
  SetRawListing(folder, lines);
}

}  // namespace orvel::testing
