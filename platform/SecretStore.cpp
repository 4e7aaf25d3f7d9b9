#include "platform/SecretStore.h"

#include "util/Ini.h"

#include <fcntl.h>
#include <libsecret/secret.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>

namespace orvel::platform {
namespace {

// ---- owner-only file ----

constexpr std::string_view SecretsSection = "Secrets";
constexpr mode_t OwnerOnly = S_IRUSR | S_IWUSR;

// The INI format matches keys without regard to case, so keys are stored as lower-case hex
// (base64 would let "Ab" and "aB" collide); any byte of the caller's key survives that way.
std::string HexKey(std::string_view key) {
  constexpr std::string_view Digits = "0123456789abcdef";
  std::string hex;
  hex.reserve(key.size() * 2);
  for (const char c : key) {
    const auto byte = static_cast<unsigned char>(c);
    hex += Digits[byte >> 4];
    hex += Digits[byte & 0x0f];
  }
  return hex;
}

constexpr std::string_view Base64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string Base64Encode(std::string_view data) {
  std::string text;
  text.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(data[i])) << 16 |
                                static_cast<std::uint32_t>(static_cast<unsigned char>(data[i + 1])) << 8 |
                                static_cast<unsigned char>(data[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) text += Base64Alphabet[(group >> shift) & 0x3f];
  }
  const std::size_t rest = data.size() - i;
  if (rest > 0) {
    std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(data[i])) << 16;
    if (rest == 2) group |= static_cast<std::uint32_t>(static_cast<unsigned char>(data[i + 1])) << 8;
    text += Base64Alphabet[(group >> 18) & 0x3f];
    text += Base64Alphabet[(group >> 12) & 0x3f];
    text += rest == 2 ? Base64Alphabet[(group >> 6) & 0x3f] : '=';
    text += '=';
  }
  return text;
}

std::optional<std::string> Base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string data;
  data.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    std::uint32_t group = 0;
    int padding = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      const char c = text[i + j];
      std::uint32_t value = 0;
      if (c == '=' && i + 4 == text.size() && j >= 2 && (j == 3 || text[i + 3] == '=')) {
        ++padding;
      } else {
        const std::size_t position = Base64Alphabet.find(c);
        if (position == std::string_view::npos || padding > 0) return std::nullopt;
        value = static_cast<std::uint32_t>(position);
      }
      group = group << 6 | value;
    }
    data += static_cast<char>(group >> 16 & 0xff);
    if (padding < 2) data += static_cast<char>(group >> 8 & 0xff);
    if (padding < 1) data += static_cast<char>(group & 0xff);
  }
  return data;
}

void RequireKey(const std::string& key) {
  if (key.empty()) throw std::invalid_argument("A secret needs a non-empty key");
}

[[noreturn]] void FailFile(const std::string& what, const std::string& file, int error) {
  throw std::runtime_error("Cannot " + what + " " + file + ": " + std::generic_category().message(error));
}

// Secrets live in an INI file readable by its owner only. Values are base64: not protection,
// only so that line breaks, NUL and other odd bytes survive the line-based format. The file is
// read anew for every call, so several stores (or processes) on one file see each other's writes.
class TFileSecretStore final : public TSecretStore {
public:
  explicit TFileSecretStore(std::string file) : file_(std::move(file)) {}

  void Store(const std::string& key, const std::string& secret) override {
    RequireKey(key);
    TIniFile ini = Load();
    ini.WriteString(SecretsSection, HexKey(key), Base64Encode(secret));
    Save(ini);
  }

  std::optional<std::string> Lookup(const std::string& key) override {
    RequireKey(key);
    const TIniFile ini = Load();
    const std::string name = HexKey(key);
    if (!ini.ValueExists(SecretsSection, name)) return std::nullopt;
    auto secret = Base64Decode(ini.ReadString(SecretsSection, name, ""));
    if (!secret) throw std::runtime_error("Malformed secret entry in " + file_);
    return secret;
  }

  void Remove(const std::string& key) override {
    RequireKey(key);
    TIniFile ini = Load();
    const std::string name = HexKey(key);
    if (!ini.ValueExists(SecretsSection, name)) return;
    ini.DeleteKey(SecretsSection, name);
    Save(ini);
  }

  std::string Kind() const override { return "file"; }

private:
  // An unreadable store is an error, not an empty one: "no password" would be the wrong answer.
  TIniFile Load() const {
    TIniFile ini(file_);
    if (!ini.LoadError().empty()) throw std::runtime_error(ini.LoadError());
    return ini;
  }

  void Save(const TIniFile& ini) const {
    MakePrivate();
    ini.UpdateFile();
    // The atomic write keeps the bits of the file it replaces; this covers a file swapped in
    // between by someone else.
    if (::chmod(file_.c_str(), OwnerOnly) != 0) FailFile("protect", file_, errno);
  }

  // Before the first write the file is created 0600 (and an existing one narrowed to 0600), so
  // the atomic write's temporary file, which takes the target's bits, is never readable by others.
  void MakePrivate() const {
    const std::filesystem::path path(file_);
    if (path.has_parent_path()) {
      std::error_code error;
      std::filesystem::create_directories(path.parent_path(), error);
      if (error) throw std::runtime_error("Cannot create the folder of " + file_ + ": " + error.message());
    }
    if (::chmod(file_.c_str(), OwnerOnly) == 0) return;
    if (errno != ENOENT) FailFile("protect", file_, errno);
    const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, OwnerOnly);
    if (fd < 0) {
      // Created by someone else in between: narrow that one.
      if (errno == EEXIST && ::chmod(file_.c_str(), OwnerOnly) == 0) return;
      FailFile("create", file_, errno);
    }
    // fchmod as well as the open mode: a umask could have taken the owner's write bit.
    const int error = ::fchmod(fd, OwnerOnly) == 0 ? 0 : errno;
    ::close(fd);
    if (error != 0) FailFile("protect", file_, error);
  }

  std::string file_;
};

// ---- Secret Service ----

constexpr const char* SecretServiceName = "org.freedesktop.secrets";
constexpr const char* SecretServicePath = "/org/freedesktop/secrets";
// How long the service may take to answer (or be started by the bus) before the file is used.
constexpr int ProbeTimeoutMs = 5000;

const SecretSchema& Schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "org.velmorsoftware.OrvelSync.Secret";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"key", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return schema;
}

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct HashTableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct SecretValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};

[[noreturn]] void FailService(const std::string& what, GError* raw) {
  const ErrorPtr error(raw);
  throw std::runtime_error(what + ": " + (error ? error->message : "unknown error"));
}

// D-Bus carries attribute values as UTF-8 strings without NUL.
void RequireServiceKey(const std::string& key) {
  RequireKey(key);
  if (!g_utf8_validate_len(key.data(), static_cast<gsize>(key.size()), nullptr))
    throw std::invalid_argument("A Secret Service key must be UTF-8 text without NUL");
}

std::unique_ptr<GHashTable, HashTableUnref> Attributes(const std::string& key) {
  std::unique_ptr<GHashTable, HashTableUnref> attributes(
      g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
  g_hash_table_insert(attributes.get(), g_strdup("key"), g_strdup(key.c_str()));
  return attributes;
}

// A Secret Service object of its own (not libsecret's shared one), so a store can be dropped and
// a later one set up afresh.
class TServiceSecretStore final : public TSecretStore {
public:
  explicit TServiceSecretStore(SecretService* service) : service_(service) {}

  void Store(const std::string& key, const std::string& secret) override {
    RequireServiceKey(key);
    const auto attributes = Attributes(key);
    const std::unique_ptr<SecretValue, SecretValueUnref> value(
        secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
    const std::string label = "Orvel Sync: " + key;
    GError* error = nullptr;
    if (!secret_service_store_sync(service_.get(), &Schema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                   label.c_str(), value.get(), nullptr, &error))
      FailService("Cannot store the secret in the Secret Service", error);
  }

  std::optional<std::string> Lookup(const std::string& key) override {
    RequireServiceKey(key);
    const auto attributes = Attributes(key);
    GError* error = nullptr;
    const std::unique_ptr<SecretValue, SecretValueUnref> value(
        secret_service_lookup_sync(service_.get(), &Schema(), attributes.get(), nullptr, &error));
    if (error) FailService("Cannot read the secret from the Secret Service", error);
    if (!value) return std::nullopt;
    gsize length = 0;
    const gchar* data = secret_value_get(value.get(), &length);
    return std::string(data, length);
  }

  void Remove(const std::string& key) override {
    RequireServiceKey(key);
    const auto attributes = Attributes(key);
    GError* error = nullptr;
    // False without an error only means there was nothing to remove.
    if (!secret_service_clear_sync(service_.get(), &Schema(), attributes.get(), nullptr, &error) && error)
      FailService("Cannot remove the secret from the Secret Service", error);
  }

  std::string Kind() const override { return "Secret Service"; }

private:
  std::unique_ptr<SecretService, GObjectUnref> service_;
};

// Whether the session announces a bus, checked before GLib is asked, which would otherwise try
// to launch a bus for an X11 display. The runtime folder is taken as GLib sees it (it reads
// XDG_RUNTIME_DIR once), since that is where it will connect.
bool SessionBusConfigured() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const char* runtime = g_get_user_runtime_dir();
  if (!runtime || !*runtime) return false;
  struct stat info {};
  return ::stat((std::string(runtime) + "/bus").c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// A Secret Service store when the session bus answers and a service answers on it; nothing
// otherwise. Each step fails fast when nobody is there; the ping bounds the wait for a service
// the bus starts on demand.
std::unique_ptr<TSecretStore> OpenServiceStore() {
  if (!SessionBusConfigured()) return nullptr;

  GError* raw = nullptr;
  const std::unique_ptr<GDBusConnection, GObjectUnref> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  ErrorPtr error(raw);
  if (!bus) return nullptr;
  // libsecret works on GLib's shared session connection, which by default ends the process when
  // the bus goes away; secret calls then fail instead.
  g_dbus_connection_set_exit_on_close(bus.get(), FALSE);

  raw = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus.get(), SecretServiceName, SecretServicePath,
                                                "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, ProbeTimeoutMs, nullptr, &raw);
  error.reset(raw);
  if (!reply) return nullptr;
  g_variant_unref(reply);

  raw = nullptr;
  SecretService* service = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_NONE, nullptr, &raw);
  error.reset(raw);
  if (!service) return nullptr;
  auto store = std::make_unique<TServiceSecretStore>(service);
  // A lookup exercises the whole path (session, search) without prompting the user.
  try {
    store->Lookup("org.velmorsoftware.OrvelSync.probe");
  } catch (const std::runtime_error&) {
    return nullptr;
  }
  return store;
}

}  // namespace

std::unique_ptr<TSecretStore> OpenFileSecretStore(const std::string& file) {
  return std::make_unique<TFileSecretStore>(file);
}

std::unique_ptr<TSecretStore> OpenSecretStore(const std::string& fallbackFile) {
  if (auto store = OpenServiceStore()) return store;
  return OpenFileSecretStore(fallbackFile);
}

}  // namespace orvel::platform
