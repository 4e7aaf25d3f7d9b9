/*
 * Test helpers: MakeZip writes entries with libzip into a growable memory buffer and returns the
 * finished archive's bytes, and Page encodes records with WriteLocbin. LocaleScope snapshots
 * LC_ALL, LC_MESSAGES and LANG on construction and puts them back on destruction, so a test may
 * change them through Set.
 */
#include "localization/tests/TestArchive.h"

#include "localization/Locbin.h"

#include <zip.h>

#include <cstdlib>
#include <deque>
#include <stdexcept>

namespace orvel::testing {
namespace {

constexpr const char* LocaleVariables[] = {"LC_ALL", "LC_MESSAGES", "LANG"};

void SetOrUnset(const char* name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

}  // namespace

std::string MakeZip(const std::vector<std::pair<std::string, std::string>>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!buffer) throw std::runtime_error("zip buffer");
  // The extra reference keeps the buffer alive after zip_close, which is where the archive's bytes
  // land.
  zip_source_keep(buffer);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (!archive) throw std::runtime_error("zip open");
  for (const auto& [name, bytes] : entries) {
    // With no free flag libzip reads the caller's bytes in place, and entries outlive the
    // zip_close below.
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) throw std::runtime_error("zip add " + name);
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9);
  }
  if (zip_close(archive) != 0) throw std::runtime_error("zip close");
  zip_stat_t stat;
  // The buffer's size after closing is the finished archive's length, and the archive is then read
  // back whole.
  zip_source_stat(buffer, &stat);
  std::string out(static_cast<std::size_t>(stat.size), '\0');
  zip_source_open(buffer);
  zip_source_read(buffer, out.data(), out.size());
  zip_source_close(buffer);
  zip_source_free(buffer);
  return out;
}

std::string Page(const TLanguagePage& records) { return WriteLocbin(records); }

LocaleScope::LocaleScope() {
  for (const char* name : LocaleVariables) {
    const char* value = std::getenv(name);
    // nullopt marks a variable that was unset, so the destructor unsets it instead of setting it
    // empty.
    saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
  }
}

LocaleScope::~LocaleScope() {
  for (const auto& [name, value] : saved_) SetOrUnset(name.c_str(), value);
}

void LocaleScope::Set(std::optional<std::string> lcAll, std::optional<std::string> lcMessages,
                      std::optional<std::string> lang) {
  SetOrUnset("LC_ALL", lcAll);
  SetOrUnset("LC_MESSAGES", lcMessages);
  SetOrUnset("LANG", lang);
}

}  // namespace orvel::testing
