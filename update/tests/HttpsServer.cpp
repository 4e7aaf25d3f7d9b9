#include "update/tests/HttpsServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "testsupport/TempDir.h"
#include "util/Strings.h"

extern char** environ;

namespace orvel::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* OpenSsl = "/usr/bin/openssl";
// Debian's interpreter: http.server and ssl come with it.
constexpr const char* Python = "/usr/bin/python3";

fs::path ScriptPath() { return fs::path(__FILE__).parent_path() / "https_server.py"; }

// mkdtemp replaces the six X's in place and creates the folder with owner-only access; an unset or
// empty TMPDIR falls back to /tmp.
fs::path NewFolder(const char* name) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + name + "-XXXXXX";
  if (!::mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  return pattern;
}

// Runs a program with its output going to `log`; returns its exit status.
int Run(std::vector<std::string> args, const fs::path& log) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input is /dev/null, so a tool never waits on a terminal; standard error becomes a
  // copy of the log descriptor, so both streams land in the same appended file.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::system_error(error, std::generic_category(), "cannot run " + args[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A program killed by a signal reports 128 plus the signal number, as shells do; SIGKILL gives
  // 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void OpenSslTool(const fs::path& folder, std::vector<std::string> args) {
  args.insert(args.begin(), OpenSsl);
  const fs::path log = folder / "openssl.log";
  // The log is appended to by every call in this folder, so the exception text can also hold
  // output of earlier, successful runs.
  if (Run(args, log) != 0) throw std::runtime_error("openssl failed: " + ReadFile(log));
}

void MakeAuthority(const fs::path& folder, const std::string& name) {
  // A self-signed P-256 authority, critical CA:TRUE and allowed to sign certificates, valid for
  // two days; -nodes leaves the key unencrypted so no passphrase is asked.
  OpenSslTool(folder, {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                       "-keyout", (folder / (name + ".key")).string(), "-out", (folder / (name + ".pem")).string(),
                       "-days", "2", "-subj", "/CN=Orvel test " + name, "-addext",
                       "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
}

void MakeServer(const fs::path& folder, const std::string& name, const std::string& authority,
                const std::string& altNames) {
  // The named authority's .pem and .key must already be in the folder, because the request made
  // here is signed with them at once.
  const fs::path key = folder / (name + ".key"), request = folder / (name + ".csr"),
                 extensions = folder / (name + ".ext");
  // altNames becomes the certificate's subjectAltName, the list a hostname check matches against
  // the host of a URL.
  WriteFile(extensions, "subjectAltName=" + altNames +
                            "\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n");
  OpenSslTool(folder, {"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                       key.string(), "-out", request.string(), "-subj", "/CN=" + name});
  OpenSslTool(folder, {"x509", "-req", "-in", request.string(), "-CA", (folder / (authority + ".pem")).string(),
                       "-CAkey", (folder / (authority + ".key")).string(), "-CAcreateserial", "-days", "2",
                       "-extfile", extensions.string(), "-out", (folder / (name + ".pem")).string()});
}

}  // namespace

TestCertificates::TestCertificates() : folder_(NewFolder("orvel-certs")) {
  // Authorities come first since each server certificate needs one's key; otherhost has the
  // trusted chain but names only another DNS host, so it matches no URL for 127.0.0.1.
  MakeAuthority(folder_, "trusted-ca");
  MakeAuthority(folder_, "stranger-ca");
  MakeServer(folder_, "localhost", "trusted-ca", "IP:127.0.0.1,DNS:localhost");
  MakeServer(folder_, "untrusted", "stranger-ca", "IP:127.0.0.1,DNS:localhost");
  MakeServer(folder_, "otherhost", "trusted-ca", "DNS:update.example.invalid");
}

TestCertificates::~TestCertificates() {
  // The error_code overload keeps the destructor from throwing when removal fails.
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
}

HttpsServer::HttpsServer(const TestCertificates::ServerCert& cert) : folder_(NewFolder("orvel-https")) {
  // routes.json has to exist before the server starts, so an empty route set is written first.
  SetRoutes(nlohmann::json::object());
  std::vector<std::string> args = {Python,          ScriptPath().string(),        "--cert", cert.Cert.string(),
                                   "--key",         cert.Key.string(),            "--routes",
                                   (folder_ / "routes.json").string(), "--log", (folder_ / "requests.log").string()};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int out[2];
  // O_CLOEXEC keeps both ends out of the child; the dup2 onto descriptor 1 makes a copy without
  // that flag, so only the child's standard output holds the write end.
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  const fs::path errors = folder_ / "server.log";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  const int error = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (error != 0) {
    ::close(out[0]);
    pid_ = -1;
    throw std::system_error(error, std::generic_category(), "cannot run " + args[0]);
  }
  // The first line is the port; end of file before it means the server could not start.
  std::string line;
  // With the parent's write end closed, read returns end of file once the child closes its output
  // or dies.
  pollfd wait{out[0], POLLIN, 0};
  // Each poll waits up to 60 seconds for more bytes; a timeout, end of file or read error ends the
  // loop with whatever arrived.
  while (line.find('\n') == std::string::npos && ::poll(&wait, 1, 60000) > 0) {
    char buffer[64];
    const ssize_t got = ::read(out[0], buffer, sizeof buffer);
    if (got <= 0) break;
    line.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(out[0]);
  // atoi reads leading digits only: "8443\n" gives 8443, while an empty or non-numeric line gives
  // 0, which the range check treats as a failed start.
  const int port = std::atoi(line.c_str());
  if (port <= 0 || port > 65535) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    throw std::runtime_error("the HTTPS test server did not start: " + ReadFile(errors));
  }
  port_ = static_cast<std::uint16_t>(port);
}

HttpsServer::~HttpsServer() {
  // pid_ stays -1 unless a server started; the loop reaps the killed child so it does not linger
  // as a zombie.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
}

std::string HttpsServer::Url(const std::string& path) const {
  // The IP literal is used because the test certificates carry IP:127.0.0.1.
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

void HttpsServer::SetRoutes(const nlohmann::json& routes) const {
  // Written aside and renamed, so the server never reads half a file.
  WriteFile(folder_ / "routes.tmp", routes.dump());
  // fs::rename throws when it fails, so a test does not go on against stale routes unnoticed.
  fs::rename(folder_ / "routes.tmp", folder_ / "routes.json");
}

void HttpsServer::Answer(const std::string& path, const std::string& body, int status) const {
  // Replaces all routes with this one, so earlier routes stop answering.
  SetRoutes({{path, {{"status", status}, {"body", body}}}});
}

std::vector<nlohmann::json> HttpsServer::Requests() const {
  std::vector<nlohmann::json> requests;
  std::ifstream log(folder_ / "requests.log");
  std::string line;
  // A line is complete once it ends with its line break.
  while (std::getline(log, line) && !log.eof()) requests.push_back(nlohmann::json::parse(line));
  return requests;
}

bool HttpsServer::WaitForRequests(std::size_t count) const {
  // 6000 rounds of 10 ms make the one-minute limit; each round re-reads and re-parses the whole
  // log.
  for (int step = 0; step < 6000; ++step) {
    if (Requests().size() >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::string Header(const nlohmann::json& request, const std::string& name) {
  // headers is an array of [name, value] pairs; the first matching pair wins, so a repeated header
  // yields its first value.
  for (const auto& header : request.at("headers"))
    if (SameText(header.at(0).get<std::string>(), name)) return header.at(1).get<std::string>();
  return {};
}

std::string Sha256Hex(const std::string& bytes) {
  // Worked out by coreutils, apart from the code under test.
  const fs::path folder = NewFolder("orvel-digest");
  WriteFile(folder / "bytes", bytes);
  // sha256sum prints the 64 hex digits first and the file name after them; the folder is removed
  // before the status is checked.
  const int status = Run({"/usr/bin/sha256sum", (folder / "bytes").string()}, folder / "digest");
  const std::string output = ReadFile(folder / "digest");
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  if (status != 0 || output.size() < 64) throw std::runtime_error("sha256sum failed: " + output);
  return output.substr(0, 64);
}

}  // namespace orvel::testing
