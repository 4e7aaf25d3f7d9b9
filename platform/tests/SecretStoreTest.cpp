/*
 * Tests the secret stores behind TSecretStore: a file store at a given path, and the choice
 * OpenSecretStore makes between that file and the desktop Secret Service. One shared exercise
 * stores, reads, overwrites and removes entries whose keys and secrets would break line-based or
 * naive encodings. The file store is also checked for owner-only permissions under any umask,
 * atomic writes, no plain-text secret on disk, folder creation and errors. The Secret Service
 * tests start a private D-Bus session bus, with a keyring daemon when needed, as child processes
 * tied to the test's life, and skip when those programs are missing.
 */
#include "platform/SecretStore.h"

#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace orvel::platform {
namespace {

namespace fs = std::filesystem;
using orvel::testing::ReadFile;
using orvel::testing::TempDir;
using orvel::testing::WriteFile;

// Every byte value four times: NUL, line breaks, "=", bytes that are not UTF-8.
std::string OddBytes() {
  // 1024 bytes cycling through 0 to 255 give every byte value exactly four times.
  std::string bytes;
  for (int i = 0; i < 1024; ++i) bytes += static_cast<char>(i % 256);
  return bytes;
}

struct Entry {
  std::string key;
  std::string secret;
};

// Keys and secrets that a line-based file or a naive encoding would mangle. Keys are UTF-8 text
// without NUL, which both kinds of store take.
std::vector<Entry> Entries() {
  // KEY and key together check that keys are case-sensitive; the empty secret must read back as an
  // empty string, not as missing.
  return {
      {"ftp://anna@ftp.example.org:21/backup", "password123"},
      {"a=b", "x=y=z"},
      {"[Secrets]", "]["},
      {"  spaced key  ", "  spaced secret  "},
      {"line\nbreak", "two\nlines\r\n"},
      {"Ordner/Übersicht 日本", "pässwörd ✓"},
      {"KEY", "upper case key"},
      {"key", "lower case key"},
      {"empty secret", ""},
      {"odd bytes", OddBytes()},
      {"nul inside", std::string("se\0cret", 7)},
  };
}

// Stores every entry, then checks that each reads back, that overwriting and removing one
// leaves the others alone, and that a removed key is gone.
void ExerciseStore(TSecretStore& store) {
  // Each key is checked as absent before it is stored, so a leftover entry or a clash between two
  // keys would show up.
  const auto entries = Entries();
  for (const auto& entry : entries) {
    EXPECT_EQ(store.Lookup(entry.key), std::nullopt) << entry.key;
    store.Store(entry.key, entry.secret);
  }
  for (const auto& entry : entries) EXPECT_EQ(store.Lookup(entry.key), entry.secret) << entry.key;

  // The "new " prefix makes every new value differ from the old one, even for the empty secret.
  for (const auto& entry : entries) store.Store(entry.key, "new " + entry.secret);
  for (const auto& entry : entries) EXPECT_EQ(store.Lookup(entry.key), "new " + entry.secret) << entry.key;

  // Removing entries one at a time and checking every later one catches a removal that hits a
  // neighbour or rewrites the store without it.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    store.Remove(entries[i].key);
    EXPECT_EQ(store.Lookup(entries[i].key), std::nullopt) << entries[i].key;
    for (std::size_t j = i + 1; j < entries.size(); ++j)
      EXPECT_EQ(store.Lookup(entries[j].key), "new " + entries[j].secret) << entries[j].key;
  }
  // The first key is already gone here, so Remove must accept a missing key without throwing.
  store.Remove(entries.front().key);  // removing a missing key is fine
}

// Masking keeps only the permission bits, so the result compares directly with OwnerReadWrite.
fs::perms Permissions(const fs::path& file) { return fs::status(file).permissions() & fs::perms::mask; }

constexpr fs::perms OwnerReadWrite = fs::perms::owner_read | fs::perms::owner_write;

class ScopedUmask {
public:
  // umask returns the previous mask, which the destructor puts back.
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
  mode_t old_;
};

// Sets (or, with nullopt, removes) an environment variable for a scope.
class ScopedEnv {
public:
  ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    // The old value is copied before setenv runs, because the pointer getenv returned may not
    // survive a change to the variable.
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value)
      ::setenv(name_.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }
  // Restores the earlier value, or unsets the variable if it had none before.
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_.c_str(), old_->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
  std::string name_;
  std::optional<std::string> old_;
};

// ---- file store ----

TEST(FileSecretStore, StoresOverwritesAndRemovesAnyKeyAndSecret) {
  TempDir dir;
  const auto store = OpenFileSecretStore((dir / "secrets.ini").string());
  EXPECT_EQ(store->Kind(), "file");
  ExerciseStore(*store);
}

// Keys only the file can hold (the Secret Service takes UTF-8 text).
TEST(FileSecretStore, KeysWithAnyBytesWork) {
  TempDir dir;
  const auto store = OpenFileSecretStore((dir / "secrets.ini").string());
  // Keys with invalid UTF-8 and with an embedded NUL; "nul" on its own would clash with
  // "nul\0inside" if keys were cut at the NUL.
  const std::string keys[] = {std::string("\xff\xfe binary", 9), std::string("nul\0inside", 10), "nul"};
  for (const auto& key : keys) store->Store(key, "for " + key);
  for (const auto& key : keys) EXPECT_EQ(store->Lookup(key), "for " + key);
  // The same bytes in another order must not match.
  EXPECT_EQ(store->Lookup(std::string("\xfe\xff binary", 9)), std::nullopt);
}

TEST(FileSecretStore, MissingFileReadsAsEmptyAndIsNotCreatedByReading) {
  TempDir dir;
  const fs::path file = dir / "secrets.ini";
  const auto store = OpenFileSecretStore(file.string());
  // Neither reading nor removing creates the missing file.
  EXPECT_EQ(store->Lookup("ftp://host"), std::nullopt);
  store->Remove("ftp://host");
  EXPECT_FALSE(fs::exists(file));
}

TEST(FileSecretStore, SecondStoreOnTheSameFileSeesTheData) {
  TempDir dir;
  const std::string file = (dir / "secrets.ini").string();
  const auto first = OpenFileSecretStore(file);
  first->Store("ftp://a", "alpha");
  first->Store("ftp://b", "beta");
  {
    const auto second = OpenFileSecretStore(file);
    EXPECT_EQ(second->Lookup("ftp://a"), "alpha");
    EXPECT_EQ(second->Lookup("ftp://b"), "beta");
    second->Remove("ftp://a");
    second->Store("ftp://c", "gamma");
  }
  // The first object reads the file anew rather than trusting what it had.
  EXPECT_EQ(first->Lookup("ftp://a"), std::nullopt);
  EXPECT_EQ(first->Lookup("ftp://b"), "beta");
  EXPECT_EQ(first->Lookup("ftp://c"), "gamma");
}

TEST(FileSecretStore, FileIsOwnerOnlyWhateverTheUmask) {
  // The masks range from none to 0277, which denies even the owner write access; the file must
  // still come out 0600 every time.
  for (const mode_t mask : {mode_t{022}, mode_t{0}, mode_t{077}, mode_t{0277}}) {
    SCOPED_TRACE(mask);
    TempDir dir;
    const fs::path file = dir / "secrets.ini";
    const auto store = OpenFileSecretStore(file.string());
    {
      ScopedUmask umask(mask);
      store->Store("ftp://host", "password123");
      EXPECT_EQ(Permissions(file), OwnerReadWrite);
      store->Store("ftp://other", "secret");
      EXPECT_EQ(Permissions(file), OwnerReadWrite);
      store->Remove("ftp://host");
      EXPECT_EQ(Permissions(file), OwnerReadWrite);
    }
    EXPECT_EQ(store->Lookup("ftp://other"), "secret");
    // Only the file itself: the atomic write's temporary file is gone.
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(dir.path())) names.push_back(item.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"secrets.ini"});
  }
}

TEST(FileSecretStore, WiderExistingFileIsNarrowedOnWrite) {
  TempDir dir;
  const fs::path file = dir / "secrets.ini";
  WriteFile(file, "[Secrets]\n");
  // The existing file starts at 0744 and must come out 0600 after the next write.
  fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  const auto store = OpenFileSecretStore(file.string());
  store->Store("ftp://host", "secret");
  EXPECT_EQ(Permissions(file), OwnerReadWrite);
  EXPECT_EQ(store->Lookup("ftp://host"), "secret");
}

TEST(FileSecretStore, SecretIsNotInTheFileVerbatim) {
  TempDir dir;
  const fs::path file = dir / "secrets.ini";
  const auto store = OpenFileSecretStore(file.string());
  store->Store("ftp://anna@host", "password123");
  const std::string text = ReadFile(file);
  EXPECT_NE(text.find("[Secrets]"), std::string::npos) << text;
  // The section header appears in the file but the secret does not appear as plain text.
  EXPECT_EQ(text.find("password123"), std::string::npos) << text;
}

TEST(FileSecretStore, MissingFoldersAreCreated) {
  TempDir dir;
  // Two folder levels are missing below the temporary folder.
  const fs::path file = dir / "not" / "there" / "secrets.ini";
  const auto store = OpenFileSecretStore(file.string());
  store->Store("ftp://host", "secret");
  EXPECT_TRUE(fs::is_regular_file(file));
  EXPECT_EQ(Permissions(file), OwnerReadWrite);
  // A fresh store reading the entry back shows the data reached the disk.
  EXPECT_EQ(OpenFileSecretStore(file.string())->Lookup("ftp://host"), "secret");
}

TEST(FileSecretStore, UnusableFileIsAnErrorNotAnEmptyStore) {
  TempDir dir;
  fs::create_directories(dir / "folder");
  WriteFile(dir / "plain", "x");
  // The entry's value cannot be decoded as base64, so the file reads as malformed rather than
  // empty.
  WriteFile(dir / "malformed.ini", "[Secrets]\n6b6579=not*base64\n");  // key "key"
  // A folder where the file should be, and a path below a plain file: every operation must throw
  // runtime_error instead of acting on an empty store.
  for (const fs::path& file : {dir / "folder", dir / "plain" / "secrets.ini"}) {
    SCOPED_TRACE(file);
    const auto store = OpenFileSecretStore(file.string());
    EXPECT_THROW(store->Lookup("key"), std::runtime_error);
    EXPECT_THROW(store->Store("key", "secret"), std::runtime_error);
    EXPECT_THROW(store->Remove("key"), std::runtime_error);
  }
  EXPECT_THROW(OpenFileSecretStore((dir / "malformed.ini").string())->Lookup("key"), std::runtime_error);
}

TEST(FileSecretStore, EmptyKeyIsRefused) {
  TempDir dir;
  const fs::path file = dir / "secrets.ini";
  const auto store = OpenFileSecretStore(file.string());
  // An empty key is refused before the file is touched, which is why the file is never created.
  EXPECT_THROW(store->Store("", "secret"), std::invalid_argument);
  EXPECT_THROW(store->Lookup(""), std::invalid_argument);
  EXPECT_THROW(store->Remove(""), std::invalid_argument);
  EXPECT_FALSE(fs::exists(file));
}

// ---- choice of store ----

// The session's runtime folder: the throwaway one the test entry point set up, empty unless a
// test puts a bus socket there. Not re-pointed here, as GLib reads the variable only once.
fs::path RuntimeDir() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // An unset or empty value throws, because the bus cases below need the folder the test entry
  // point prepared.
  if (!runtime || !*runtime) throw std::runtime_error("the test entry point sets XDG_RUNTIME_DIR");
  return runtime;
}
fs::path RuntimeBus() { return RuntimeDir() / "bus"; }

// Removes <runtime folder>/bus when the scope ends.
class RuntimeBusCleanup {
public:
  RuntimeBusCleanup() = default;
  ~RuntimeBusCleanup() {
    std::error_code ignored;
    fs::remove(RuntimeBus(), ignored);
  }
  RuntimeBusCleanup(const RuntimeBusCleanup&) = delete;
  RuntimeBusCleanup& operator=(const RuntimeBusCleanup&) = delete;
};

// A UNIX socket that exists but where no one accepts connections.
void MakeDeadSocket(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path needs room for the terminating NUL, so a path of its full length is refused; the
  // address was value-initialised, so the byte after the copy is zero.
  if (path.string().size() >= sizeof(address.sun_path)) throw std::runtime_error("socket path too long");
  path.string().copy(address.sun_path, sizeof(address.sun_path) - 1);
  // bind creates the socket file; closing right away leaves that file with nobody accepting, so
  // connecting to it fails.
  const int result = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  ::close(fd);
  if (result != 0) throw std::runtime_error("bind failed");
}

TEST(SecretStoreChoice, WithoutSessionBusUsesTheFile) {
  TempDir dir;
  enum class Bus { None, PlainFile, DeadSocket };
  struct Case {
    const char* what;
    std::optional<std::string> busAddress;
    Bus runtimeBus;
  };
  // In each case OpenSecretStore finds no usable bus: no address or an empty one with no socket, a
  // runtime bus that is a plain file or has no listener, or an address naming a missing or dead
  // socket.
  const Case cases[] = {
      {"no bus address, empty runtime folder", std::nullopt, Bus::None},
      {"empty bus address", "", Bus::None},
      {"runtime folder's bus is a plain file", std::nullopt, Bus::PlainFile},
      {"runtime folder's bus has no listener", std::nullopt, Bus::DeadSocket},
      {"bus address of a missing socket", "unix:path=" + (dir / "no-such-bus").string(), Bus::None},
      {"bus address of a socket without listener", "unix:path=" + RuntimeBus().string(), Bus::DeadSocket},
  };
  // The runtime folder must start with no bus entry, not even a dangling link, or a real one could
  // change the outcome.
  ASSERT_FALSE(fs::exists(fs::symlink_status(RuntimeBus())));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Created before the socket is made, so it removes that socket when the case ends, even after
    // a failed ASSERT.
    RuntimeBusCleanup cleanup;
    if (c.runtimeBus == Bus::PlainFile) WriteFile(RuntimeBus(), "");
    if (c.runtimeBus == Bus::DeadSocket) MakeDeadSocket(RuntimeBus());
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", c.busAddress);
    const fs::path file = dir / "data" / "secrets.ini";
    const auto store = OpenSecretStore(file.string());
    ASSERT_EQ(store->Kind(), "file");
    store->Store("ftp://host", "secret");
    // A separate file store reading the entry shows the chosen store wrote to the file.
    EXPECT_EQ(OpenFileSecretStore(file.string())->Lookup("ftp://host"), "secret");
    store->Remove("ftp://host");
  }
}

// ---- Secret Service on a private session bus ----

std::optional<std::string> FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  // An unset or empty PATH falls back to /usr/bin:/bin.
  std::string folders = path && *path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  // The loop runs while start <= size, so an empty last entry after a trailing colon is still
  // tried; it yields the bare name, relative to the current folder.
  while (start <= folders.size()) {
    const std::size_t end = std::min(folders.find(':', start), folders.size());
    const fs::path candidate = fs::path(folders.substr(start, end - start)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  return std::nullopt;
}

// A child process with optional pipes to its standard input and output. It is stopped when the
// object goes, and by the system when the test process dies first, so no daemon outlives a test.
class Child {
public:
  Child(const std::vector<std::string>& argv, bool pipeIn, bool pipeOut) {
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    // O_CLOEXEC keeps the pipe ends out of other programs started meanwhile; dup2 in the child
    // does not copy the flag, so standard input and output survive exec.
    if (pipeIn && ::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (pipeOut && ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::vector<char*> args;
    // The c_str pointers stay valid while argv lives, and the child uses them only up to exec.
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // The parent's pid is taken before fork so the child can compare it after setting its death
    // signal.
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      // If the parent died between fork and prctl, the death signal would never come; the child
      // then has another parent and exits at once.
      if (::getppid() != parent) ::_exit(127);
      // /dev/null takes the place of any stream without a pipe, so the child neither reads the
      // test's input nor writes into its output; a failed execv ends the child with 127.
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(pipeIn ? in[0] : null, 0);
      ::dup2(pipeOut ? out[1] : null, 1);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    // The parent closes the child's pipe ends so that closing its own write end gives the child
    // end of file.
    if (pipeIn) {
      ::close(in[0]);
      in_ = in[1];
    }
    if (pipeOut) {
      ::close(out[1]);
      out_ = out[0];
    }
  }
  ~Child() {
    // Input is closed first so a child reading it can finish; Stop then sends SIGTERM and reaps
    // the child.
    CloseInput();
    if (out_ >= 0) ::close(out_);
    Stop();
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  void Write(const std::string& text) {
    if (::write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
      throw std::runtime_error("cannot write to a child");
  }
  void CloseInput() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
  }
  // The first line of its output (without the line end); empty when it ended before one.
  std::string ReadLine() {
    std::string line;
    // Reads one byte at a time so nothing beyond the first line is consumed from the still running
    // daemon.
    char c = 0;
    while (::read(out_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  // Reads the output to its end and waits for the process; the output.
  std::string ReadAllAndWait() {
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(out_, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // Clearing pid_ after the wait keeps Stop, which the destructor calls, from signalling a pid
    // already reaped.
    pid_ = -1;
    return text;
  }
  void Stop() {
    // Does nothing once the child has been reaped; otherwise sends SIGTERM and waits so that no
    // zombie is left.
    if (pid_ < 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
};

// A session bus of the test's own, listening on <runtime folder>/bus, optionally with a keyring
// daemon (a new, unlocked login keyring) serving the Secret Service on it. Nothing is started on
// demand on that bus, so a missing service is answered at once. The keyring daemon gets a home,
// data and runtime folder of its own; the real user's keyring is never reached.
class PrivateSession {
public:
  // Empty when the session could not be set up, with the reason in `why`.
  static std::unique_ptr<PrivateSession> Start(bool withKeyring, std::string& why) {
    const auto busDaemon = FindProgram("dbus-daemon");
    const auto busSend = FindProgram("dbus-send");
    const auto keyring = FindProgram("gnome-keyring-daemon");
    std::string missing;
    if (!busDaemon) missing += " dbus-daemon (Debian dbus-daemon)";
    if (!busSend) missing += " dbus-send (Debian dbus-bin)";
    if (withKeyring && !keyring) missing += " gnome-keyring-daemon (Debian gnome-keyring)";
    if (!missing.empty()) {
      why = "the tests run without the user's session bus, and a private one cannot be started; missing:" + missing;
      return nullptr;
    }
    // Built with new because the constructor is private and make_unique could not call it.
    auto session = std::unique_ptr<PrivateSession>(new PrivateSession);
    const fs::path home = session->dir_.path() / "home";
    const fs::path runtime = session->dir_.path() / "run";
    fs::create_directories(home);
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    const fs::path config = session->dir_.path() / "bus.conf";
    // The bus listens only on the runtime folder's bus path, authenticates callers by their uid,
    // lets any client send to or own any name, and names no service files to start on demand.
    WriteFile(config,
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig>\n"
              "  <type>session</type>\n"
              "  <listen>unix:path=" + RuntimeBus().string() + "</listen>\n"
              "  <auth>EXTERNAL</auth>\n"
              "  <policy context=\"default\">\n"
              "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
              "    <allow eavesdrop=\"true\"/>\n"
              "    <allow own=\"*\"/>\n"
              "  </policy>\n"
              "</busconfig>\n");
    // --print-address=1 writes the bus address to standard output, which is piped back; --nofork
    // keeps the daemon in the child, so Stop ends it.
    session->bus_ = std::make_unique<Child>(
        std::vector<std::string>{*busDaemon, "--config-file=" + config.string(), "--nofork", "--nopidfile",
                                 "--print-address=1"},
        false, true);
    // Reading the first line also waits until the daemon has printed its address; an empty line
    // means it ended first.
    session->address_ = session->bus_->ReadLine();
    if (session->address_.empty()) {
      why = "the private session bus (dbus-daemon) did not start";
      return nullptr;
    }
    if (!withKeyring) return session;

    // The variables are set only while the keyring child is forked, and the child inherits them;
    // the scopes restore the test's own environment afterwards.
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", session->address_);
    ScopedEnv homeDir("HOME", home.string());
    ScopedEnv dataDir("XDG_DATA_HOME", (home / ".local/share").string());
    ScopedEnv configDir("XDG_CONFIG_HOME", (home / ".config").string());
    ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime.string());
    session->keyring_ = std::make_unique<Child>(
        std::vector<std::string>{*keyring, "--foreground", "--unlock", "--components=secrets"}, true, false);
    // The password of the new login keyring, unlocked from the start.
    session->keyring_->Write("orvel-test");
    // Closing the pipe gives the daemon end of file right after the password.
    session->keyring_->CloseInput();
    // Waits (bounded) for the daemon to take its name on the bus.
    for (int attempt = 0; attempt < 200; ++attempt) {
      // Each attempt runs dbus-send to completion; a reply of true means the Secret Service name
      // has an owner on the private bus.
      Child query({*busSend, "--bus=" + session->address_, "--print-reply", "--dest=org.freedesktop.DBus",
                   "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"},
                  false, true);
      if (query.ReadAllAndWait().find("boolean true") != std::string::npos) return session;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    why = "gnome-keyring-daemon did not come up on the private session bus";
    return nullptr;
  }

  const std::string& Address() const { return address_; }
  // The keyring goes first, then the bus it is connected to.
  void StopBus() {
    keyring_.reset();
    bus_.reset();
  }

private:
  PrivateSession() = default;

  RuntimeBusCleanup cleanup_;  // last to go, after the daemons
  TempDir dir_;
  std::string address_;
  std::unique_ptr<Child> bus_;
  // Declared last, so it is destroyed first, before the bus it uses; cleanup_ goes after both.
  std::unique_ptr<Child> keyring_;
};

class SecretServiceStore : public ::testing::Test {
protected:
  void SetUp() override {
    std::string why;
    session_ = PrivateSession::Start(true, why);
    // Skipping in SetUp skips the test body too, so the tests can use session_ without checking
    // it.
    if (!session_) GTEST_SKIP() << "Secret Service part skipped: " << why;
  }

  // Reaches the private bus the way a desktop session announces it.
  std::unique_ptr<TSecretStore> Open() {
    // The variable is set only while the store is opened; the later calls in these tests work
    // after it is restored, so the store keeps the connection it opened.
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", session_->Address());
    return OpenSecretStore(FallbackFile().string());
  }
  fs::path FallbackFile() const { return dir_ / "data" / "secrets.ini"; }

  TempDir dir_;
  std::unique_ptr<PrivateSession> session_;
};

TEST_F(SecretServiceStore, IsChosenWhenTheSessionOffersOne) {
  {
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", session_->Address());
    EXPECT_EQ(OpenSecretStore(FallbackFile().string())->Kind(), "Secret Service");
  }
  {
    // Without an address, the bus socket in the runtime folder.
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    EXPECT_EQ(OpenSecretStore(FallbackFile().string())->Kind(), "Secret Service");
  }
}

TEST_F(SecretServiceStore, StoresOverwritesAndRemovesAnyKeyAndSecret) {
  const auto store = Open();
  ASSERT_EQ(store->Kind(), "Secret Service");
  ExerciseStore(*store);
  // Nothing falls back to the file while the Secret Service serves.
  EXPECT_FALSE(fs::exists(FallbackFile()));
}

TEST_F(SecretServiceStore, SecondStoreSeesTheDataAndNothingGoesToTheFile) {
  Open()->Store("ftp://anna@host", "password123");
  EXPECT_EQ(Open()->Lookup("ftp://anna@host"), "password123");
  // The fallback file holds nothing for the key, so the Secret Service alone stored it.
  EXPECT_EQ(OpenFileSecretStore(FallbackFile().string())->Lookup("ftp://anna@host"), std::nullopt);
  Open()->Remove("ftp://anna@host");
  EXPECT_EQ(Open()->Lookup("ftp://anna@host"), std::nullopt);
}

TEST_F(SecretServiceStore, KeysItCannotCarryAreRefused) {
  const auto store = Open();
  ASSERT_EQ(store->Kind(), "Secret Service");
  // The empty key, invalid UTF-8 and an embedded NUL: the file store takes the last two, but this
  // store refuses all three with invalid_argument.
  for (const std::string& key : {std::string(), std::string("\xff\xfe binary", 9), std::string("nul\0inside", 10)}) {
    EXPECT_THROW(store->Store(key, "secret"), std::invalid_argument);
    EXPECT_THROW(store->Lookup(key), std::invalid_argument);
    EXPECT_THROW(store->Remove(key), std::invalid_argument);
  }
}

TEST_F(SecretServiceStore, VanishedServiceIsAnErrorNotTheEndOfTheProcess) {
  const auto store = Open();
  ASSERT_EQ(store->Kind(), "Secret Service");
  store->Store("ftp://host", "secret");
  // Stops the keyring and the bus under an open store; each later call must throw runtime_error
  // instead of ending the process.
  session_->StopBus();
  EXPECT_THROW(store->Store("ftp://host", "secret"), std::runtime_error);
  EXPECT_THROW(store->Lookup("ftp://host"), std::runtime_error);
  EXPECT_THROW(store->Remove("ftp://host"), std::runtime_error);
}

TEST(SecretStoreChoice, BusWithoutSecretServiceUsesTheFile) {
  std::string why;
  // A bus without the Secret Service: the query is answered at once because nothing starts on
  // demand, and OpenSecretStore falls back to the file.
  const auto session = PrivateSession::Start(false, why);
  if (!session) GTEST_SKIP() << "Session bus part skipped: " << why;
  TempDir dir;
  ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", session->Address());
  EXPECT_EQ(OpenSecretStore((dir / "secrets.ini").string())->Kind(), "file");
}

}  // namespace
}  // namespace orvel::platform
