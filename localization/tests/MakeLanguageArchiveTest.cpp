// The build step that turns the readable texts into the language archive.
#include "localization/LanguageManager.h"
#include "localization/LanguageManagerZipReader.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>

// Passed to posix_spawn so the tool runs with the test's environment.
extern char** environ;

namespace orvel {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Runs the tool named by MAKE_LANGUAGE_ARCHIVE on the three paths and returns its exit status, or
// -1 when it could not be started or did not exit normally, so a crash never passes as 0 or 1.
int RunTool(const fs::path& lang, const fs::path& zip, const fs::path& cpp) {
  std::vector<std::string> args = {MAKE_LANGUAGE_ARCHIVE, lang.string(), zip.string(), cpp.string()};
  std::vector<char*> argv;
  // argv points into the strings of args, which must outlive the spawn.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(MakeLanguageArchive, BuildsPagesFromKeyTextLines) {
  TempDir dir;
  // Covers a byte-order mark, a comment and a blank line, a CRLF ending, escaped \r\n and
  // backslash, a second '=' kept in the text and an empty text.
  WriteFile(dir / "lang/en/mainui.txt",
            "\xEF\xBB\xBF# window texts\n"
            "\n"
            "caption=%s Uninstaller\r\n"
            "error_title=Failed\\r\\n\n"
            "path=C:\\\\Temp\n"
            "sum=a=b\n"
            "blank=\n");
  WriteFile(dir / "lang/de/mainui.txt", "\xEF\xBB\xBF" "caption=Deinstallation von %s\n");
  // Not a .txt file, so no page comes of it, as checked below.
  WriteFile(dir / "lang/de/notes.md", "not a page\n");
  ASSERT_EQ(RunTool(dir / "lang", dir / "out.zip", dir / "out.cpp"), 0);

  auto reader = std::make_shared<TLanguageManagerZipReader>(ReadFile(dir / "out.zip"));
  // Language folders come out sorted, de before en.
  EXPECT_EQ(reader->GetLanguages(), (std::vector<TLanguageISO639>{TLanguageISO639::ISO_de, TLanguageISO639::ISO_en}));
  EXPECT_FALSE(reader->ReadPage("notes", TLanguageISO639::ISO_de));
  TLanguageManager german(TLanguageISO639::ISO_de);
  german.SetReader(reader);
  EXPECT_EQ(german.Str("caption", "mainui"), "Deinstallation von %s");
  TLanguageManager english(TLanguageISO639::ISO_en);
  english.SetReader(reader);
  const std::pair<const char*, const char*> texts[] = {
      {"caption", "%s Uninstaller"}, {"error_title", "Failed\r\n"}, {"path", "C:\\Temp"},
      {"sum", "a=b"}, {"blank", ""},
  };
  for (const auto& [key, text] : texts) {
    std::string value;
    EXPECT_TRUE(english.TryStringN(key, "mainui", value)) << key;
    EXPECT_EQ(value, text) << key;
  }
  // The generated source defines the archive's size alongside its bytes.
  EXPECT_NE(ReadFile(dir / "out.cpp").find("OrvelLocalizationsArchiveSize"), std::string::npos);
}

TEST(MakeLanguageArchive, RejectsSourcesItCannotReadExactly) {
  const std::pair<const char*, std::string> cases[] = {
      {"key twice", "a=1\na=2\n"},
      {"no equals sign", "a=1\njust text\n"},
      {"empty key", "=text\n"},
      {"unknown escape", "a=tab\\there\n"},
      {"backslash at the end", "a=text\\\n"},
      {"not UTF-8", "a=caf\xE9\n"},
  };
  for (const auto& [what, source] : cases) {
    SCOPED_TRACE(what);
    TempDir dir;
    WriteFile(dir / "lang/en/mainui.txt", source);
    // A stale output proves a failed run removes the file rather than only skipping the write.
    WriteFile(dir / "out.cpp", "old");
    // Each malformed source must end the tool with status 1.
    EXPECT_EQ(RunTool(dir / "lang", dir / "out.zip", dir / "out.cpp"), 1);
    // No half-made source is left for the build to compile.
    EXPECT_FALSE(fs::exists(dir / "out.cpp"));
  }
}

}  // namespace
}  // namespace orvel
