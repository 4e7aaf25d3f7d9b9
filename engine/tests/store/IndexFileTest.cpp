/*
 * Compares the text TIndexFile streams for a location with the text TIniFile produces for the same
 * keys, then loads that text from a file to check that the file and folder lists come back
 * unchanged. An entry that needs encoding is expected under its index followed by "%", with
 * EncodeEntry's output as the value. Plain entries use the bare index as the key.
 */
#include "engine/store/IndexFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/AtomicFile.h"
#include "util/Ini.h"

namespace orvel {
namespace {

// The streamed text must be what the INI writer makes of the same content: files written by
// earlier versions then read as unchanged, and every entry reads back exactly.
TEST(IndexFile, TextIsWhatTheIniWriterWritesAndReadsBack) {
  // The cases range from an empty index to names with leading or trailing spaces, a line break, a
  // tab, a percent sign and an empty file entry.
  struct Case {
    const char* what;
    std::vector<std::string> files;
    std::vector<std::string> folders;
  } const cases[] = {
      {"empty index", {}, {}},
      {"files only", {"/data/a.txt", "/data/sub/b.txt"}, {}},
      {"both", {"/data/a.txt", ""}, {"/data/sub/", "/data/sub/deeper/"}},
      {"names the format cannot hold as they stand",
       {"/data/notes.txt ", " /data/lead", "/data/line\nbreak", "/data/100%", "/data/tab\t"},
       {"/data/ spaced /"}},
  };
  for (const Case& c : cases) {
    TSyncFolder location;
    location.Location = "/data/";
    location.FolderType = TFolderType::Network;
    location.LocationMode = TLocationMode::OnlyReadFrom;
    location.LastSyncSubFile = c.files;
    location.LastSyncSubDirectory = c.folders;
    // Text calls the callback once per index entry, so the count is files plus folders; the "both"
    // case gives 2 + 2 = 4.
    int saved = 0;
    const std::string text = TIndexFile::Text(location.Location, location, [&] { ++saved; });
    EXPECT_EQ(saved, static_cast<int>(c.files.size() + c.folders.size())) << c.what;

    // The reference text is built in memory on a path that does not exist, in the same section
    // order as Text: Detalies, then the file and folder sections.
    TIniFile expected = TIniFile::ForReplacing("/nonexistent/location0.ini");
    expected.WriteString("Detalies", "Location", location.Location);
    expected.WriteInteger("Detalies", "Foler Type", Ordinal(location.FolderType));
    expected.WriteInteger("Detalies", "Location Mode", Ordinal(location.LocationMode));
    const auto write = [&](const char* section, const std::vector<std::string>& entries) {
      for (std::size_t j = 0; j < entries.size(); ++j) {
        // This mirrors the key rule Text must follow: in the last case "/data/100%" is entry 3, so
        // if it needs encoding the expected key is "3%", and otherwise it is "3".
        if (TIndexFile::NeedsEncoding(entries[j]))
          expected.WriteString(section, std::to_string(j) + "%", TIndexFile::EncodeEntry(entries[j]));
        else
          expected.WriteString(section, std::to_string(j), entries[j]);
      }
    };
    write("Indexed-Files", c.files);
    write("Indexed-Folders", c.folders);
    EXPECT_EQ(text, expected.ToText()) << c.what;

    // The text goes through a real file written by WriteFileAtomically, so Load parses exactly
    // what would be stored.
    const std::string file = ::testing::TempDir() + "index-file-test.ini";
    WriteFileAtomically(file, text);
    std::vector<std::string> files, folders;
    const TIniFile read = TIndexFile::Load(file, files, folders);
    EXPECT_EQ(files, c.files) << c.what;
    EXPECT_EQ(folders, c.folders) << c.what;
    // Load also returns the parsed INI, which lets the Detalies keys be checked beside the lists.
    EXPECT_EQ(read.ReadString("Detalies", "Location", ""), location.Location) << c.what;
    EXPECT_EQ(read.ReadInteger("Detalies", "Location Mode", -1), Ordinal(location.LocationMode)) << c.what;
  }
}

}  // namespace
}  // namespace orvel
