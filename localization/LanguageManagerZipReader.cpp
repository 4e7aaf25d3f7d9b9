/*
 * Reads language pages from a ZIP archive held in memory using libzip. The constructor opens the
 * archive over its own buffer, and the destructor discards it. ReadPage maps a language and page
 * name to an entry name and reads that entry to its end, while GetLanguages derives languages from
 * the top-level entry names.
 */
#include "localization/LanguageManagerZipReader.h"

#include <zip.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace orvel {
namespace {

std::string ZipErrorText(zip_error_t* error) {
  std::string text = zip_error_strerror(error);
  zip_error_fini(error);
  return text;
}

}  // namespace

TLanguageManagerZipReader::TLanguageManagerZipReader(std::string archive) : FArchive(std::move(archive)) {
  // libzip takes zero bytes for an empty archive; for us it is a missing one.
  if (FArchive.empty()) throw std::runtime_error("Language archive could not be read: it is empty.");
  zip_error_t error;
  zip_error_init(&error);
  // The last-but-one argument 0 tells libzip not to free the data, which belongs to FArchive and
  // must outlive FZipFile.
  zip_source_t* source = zip_source_buffer_create(FArchive.data(), FArchive.size(), 0, &error);
  if (!source) throw std::runtime_error("Language archive could not be read: " + ZipErrorText(&error));
  // ZIP_CHECKCONS makes libzip check the archive's consistency on open, so damage shows up here
  // rather than on a later read.
  FZipFile = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (!FZipFile) {
    // When opening fails the archive never took ownership of the source, so it is freed here.
    zip_source_free(source);
    throw std::runtime_error("Language archive could not be read: " + ZipErrorText(&error));
  }
  zip_error_fini(&error);
}

TLanguageManagerZipReader::~TLanguageManagerZipReader() {
  // Nothing was written, so discarding also releases the source over our buffer.
  if (FZipFile) zip_discard(FZipFile);
}

std::optional<std::string> TLanguageManagerZipReader::ReadPage(std::string_view pageName, TLanguageISO639 language) {
  std::string entryName(LanguageRow(language).Code);
  // Example: German and "main" give "de/main.locbin"; "*" gives "de.locbin".
  if (pageName != "*") entryName += "/" + std::string(pageName);
  entryName += ".locbin";

  // ZIP_FL_NOCASE matches "DE/Main.locbin" as well; a negative index means no such entry.
  const zip_int64_t index = zip_name_locate(FZipFile, entryName.c_str(), ZIP_FL_NOCASE);
  if (index < 0) return std::nullopt;
  zip_file_t* file = zip_fopen_index(FZipFile, static_cast<zip_uint64_t>(index), 0);
  if (!file) {
    throw std::runtime_error("Language page \"" + entryName + "\" could not be opened: " + zip_strerror(FZipFile));
  }
  // Read to the end rather than trusting the size the directory claims.
  std::string bytes;
  char buffer[16384];
  for (;;) {
    const zip_int64_t got = zip_fread(file, buffer, sizeof buffer);
    if (got < 0) {
      const std::string reason = zip_file_strerror(file);
      zip_fclose(file);
      throw std::runtime_error("Language page \"" + entryName + "\" could not be read: " + reason);
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  zip_fclose(file);
  return bytes;
}

std::vector<TLanguageISO639> TLanguageManagerZipReader::GetLanguages() {
  std::vector<TLanguageISO639> languages;
  const zip_int64_t count = zip_get_num_entries(FZipFile, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* entry = zip_get_name(FZipFile, static_cast<zip_uint64_t>(i), 0);
    if (!entry) continue;
    std::string_view name(entry);
    // Entries inside folders are pages, not language markers.
    if (name.find('/') != std::string_view::npos) continue;
    // "de.locbin" becomes "de"; the last dot is cut, so "de.x.locbin" becomes "de.x".
    if (const auto dot = name.rfind('.'); dot != std::string_view::npos) name = name.substr(0, dot);
    if (name.size() < 2) continue;
    const TLanguageISO639 language = CodeToLanguage(name.substr(0, 2));
    // Codes that are not languages are skipped and repeated codes kept once, in first-seen order.
    if (language != TLanguageISO639::ISO_xx && std::find(languages.begin(), languages.end(), language) == languages.end())
      languages.push_back(language);
  }
  return languages;
}

}  // namespace orvel
