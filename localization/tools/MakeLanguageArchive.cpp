// Build step: turns the readable language texts into the program's language archive.
//
//   MakeLanguageArchive LANG_FOLDER OUT.zip OUT.cpp
//
// LANG_FOLDER holds one folder per language code, each with one "<page>.txt" per page of UTF-8
// lines "key=text" (blank lines and lines starting with "#" are skipped; in a text "\n", "\r"
// and "\\" stand for a line feed, a carriage return and a backslash). The archive gets, per
// language, an empty "<code>.locbin" and "<code>/<page>.locbin"; the .cpp holds its bytes.
#include "localization/Locbin.h"

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace orvel;

namespace {

// Entries get one fixed time so that the same texts always give the same archive.
constexpr time_t FixedEntryTime = 1577836800;  // 2020-01-01

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Unescape(const std::string& text, const std::string& where) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out.push_back(text[i]);
      continue;
    }
    if (++i == text.size()) throw std::runtime_error(where + ": a backslash ends the line");
    switch (text[i]) {
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case '\\': out.push_back('\\'); break;
      default: throw std::runtime_error(where + ": unknown escape \\" + std::string(1, text[i]));
    }
  }
  return out;
}

TLanguagePage ReadSourcePage(const fs::path& path) {
  TLanguagePage page;
  std::set<std::string> keys;
  std::string text = ReadWhole(path);
  // An editor's byte-order mark would otherwise become part of the first key.
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    const std::string where = path.string() + ":" + std::to_string(number);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    const auto equals = line.find('=');
    if (equals == std::string::npos || equals == 0) throw std::runtime_error(where + ": expected key=text");
    std::string key = line.substr(0, equals);
    if (!keys.insert(key).second) throw std::runtime_error(where + ": key \"" + key + "\" given twice");
    page.push_back({std::move(key), Unescape(line.substr(equals + 1), where)});
  }
  return page;
}

std::vector<fs::path> Sorted(const fs::path& folder, bool folders) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (folders ? entry.is_directory() : (entry.is_regular_file() && entry.path().extension() == ".txt")) {
      found.push_back(entry.path());
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

void AddEntry(zip_t* archive, std::deque<std::string>& keep, const std::string& name, std::string bytes) {
  keep.push_back(std::move(bytes));
  zip_source_t* source = zip_source_buffer(archive, keep.back().data(), keep.back().size(), 0);
  if (!source) throw std::runtime_error(std::string("zip: ") + zip_strerror(archive));
  const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(source);
    throw std::runtime_error("zip: cannot add " + name + ": " + zip_strerror(archive));
  }
  const auto at = static_cast<zip_uint64_t>(index);
  if (zip_set_file_compression(archive, at, ZIP_CM_DEFLATE, 9) != 0 || zip_file_set_mtime(archive, at, FixedEntryTime, 0) != 0) {
    throw std::runtime_error("zip: cannot set up " + name + ": " + zip_strerror(archive));
  }
}

void WriteArchive(const fs::path& langFolder, const fs::path& zipPath) {
  int error = 0;
  zip_t* archive = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) throw std::runtime_error("cannot create " + zipPath.string());
  std::deque<std::string> keep;  // the entries' bytes must live until zip_close
  try {
    for (const fs::path& language : Sorted(langFolder, true)) {
      const std::string code = language.filename().string();
      AddEntry(archive, keep, code + ".locbin", "");
      for (const fs::path& page : Sorted(language, false)) {
        AddEntry(archive, keep, code + "/" + page.stem().string() + ".locbin", WriteLocbin(ReadSourcePage(page)));
      }
    }
  } catch (...) {
    zip_discard(archive);
    throw;
  }
  if (zip_close(archive) != 0) {
    const std::string reason = zip_strerror(archive);
    zip_discard(archive);
    throw std::runtime_error("cannot write " + zipPath.string() + ": " + reason);
  }
}

void WriteSource(const fs::path& zipPath, const fs::path& cppPath) {
  const std::string bytes = ReadWhole(zipPath);
  std::ostringstream out;
  out << "// Generated from localization/lang by MakeLanguageArchive; do not edit.\n"
         "#include <cstddef>\n\n"
         "extern const unsigned char OrvelLocalizationsArchive[];\n"
         "extern const std::size_t OrvelLocalizationsArchiveSize;\n\n"
         "alignas(16) const unsigned char OrvelLocalizationsArchive[] = {";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out << (i % 16 == 0 ? "\n  " : " ") << static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << ",";
  }
  out << "\n};\nconst std::size_t OrvelLocalizationsArchiveSize = sizeof(OrvelLocalizationsArchive);\n";
  std::ofstream file(cppPath, std::ios::binary | std::ios::trunc);
  file << out.str();
  if (!file.flush()) throw std::runtime_error("cannot write " + cppPath.string());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: MakeLanguageArchive LANG_FOLDER OUT.zip OUT.cpp\n";
    return 2;
  }
  try {
    WriteArchive(argv[1], argv[2]);
    WriteSource(argv[2], argv[3]);
  } catch (const std::exception& e) {
    std::cerr << "MakeLanguageArchive: " << e.what() << "\n";
    std::error_code ignored;
    fs::remove(argv[3], ignored);
    return 1;
  }
  return 0;
}
