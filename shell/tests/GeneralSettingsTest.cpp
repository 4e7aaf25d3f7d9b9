/*
 * Tests the general settings object that reads "Check for Updates" from settings.ini in a given
 * folder and writes it back when the object ends, so nothing exists on disk before then. Reading
 * is lenient: among the cases tried, only "0" turns the setting off, and any other value, even an
 * empty one, keeps it on. A write keeps the other keys and sections as they were. When the folder
 * does not exist, Write throws runtime_error.
 */
#include <gtest/gtest.h>

#include "shell/GeneralSettings.h"
#include "testsupport/TempDir.h"

namespace orvel::shell {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

TEST(GeneralSettingsTest, WithoutFileChecksForUpdatesAndWritesTheKeyAtTheEnd) {
  TempDir folder;
  {
    TGeneralSettings settings(folder.str());
    EXPECT_TRUE(settings.CheckUpdate);
    EXPECT_FALSE(std::filesystem::exists(folder / "settings.ini")) << "nothing is written before the end";
  }
  // The object's end at the closing brace wrote the default value.
  EXPECT_EQ(ReadFile(folder / "settings.ini"), "[General]\nCheck for Updates=1\n");
}

TEST(GeneralSettingsTest, ReadsTheStoredValue) {
  const struct {
    const char* value;
    bool expected;
  } cases[] = {{"0", false}, {"1", true}, {"5", true}, {"-1", true}, {"no", true}, {"", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    TempDir folder;
    WriteFile(folder / "settings.ini", std::string("[General]\nCheck for Updates=") + c.value + "\n");
    TGeneralSettings settings(folder.str());
    EXPECT_EQ(settings.CheckUpdate, c.expected);
  }
}

TEST(GeneralSettingsTest, RoundTripKeepsOtherKeys) {
  TempDir folder;
  WriteFile(folder / "settings.ini", "[General]\nCheck for Updates=1\nOther=keep\n\n[Extra]\nA=b\n");
  {
    TGeneralSettings settings(folder.str());
    settings.CheckUpdate = false;
  }
  // Only the value line changes. The blank line and the [Extra] section come back byte for byte.
  EXPECT_EQ(ReadFile(folder / "settings.ini"), "[General]\nCheck for Updates=0\nOther=keep\n\n[Extra]\nA=b\n");
  TGeneralSettings again(folder.str());
  EXPECT_FALSE(again.CheckUpdate);
}

TEST(GeneralSettingsTest, WriteFailureIsReportedNotFatal) {
  TempDir folder;
  // The trailing slash names a folder that is never created.
  TGeneralSettings settings((folder / "missing/").string());
  EXPECT_THROW(settings.Write(), std::runtime_error);
}

}  // namespace
}  // namespace orvel::shell
