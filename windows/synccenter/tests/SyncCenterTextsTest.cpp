/*
 * Checks the sync center's text and colour helpers against the exact strings and values the user
 * sees. It covers the slider hints, the blinking clock and status bar, the time left estimate, the
 * last run and paused texts, and the sizing of row badges. It also tests the logon autostart entry
 * in the user's real autostart directory, including how it quotes and escapes the program path.
 */
#include <gtest/gtest.h>

#include <QFont>
#include <filesystem>

#include "testsupport/QtPrint.h"
#include "testsupport/TempDir.h"
#include "util/DateTime.h"
#include "util/Text.h"
#include "windows/synccenter/Autostart.h"
#include "windows/synccenter/RowPainting.h"
#include "windows/synccenter/RuleRowDelegate.h"
#include "windows/synccenter/SyncCenterTexts.h"

namespace orvel::windows {
namespace {

TEST(SyncCenterTexts, SliderHints) {
  EXPECT_EQ(HashHintText(0), "Disabled");
  EXPECT_EQ(HashHintText(1073741824), QString::fromStdString(SizeToText(1073741824.0, 0, 2)));
  const struct {
    int milliseconds;
    const char* text;
  } intervals[] = {{300000, "Every 300 seconds"}, {1000, "Every 1 seconds"}, {1500, "Every 1.5 seconds"},
                   {1234, "Every 1.23 seconds"}, {1239, "Every 1.23 seconds"}};
  // Seconds keep at most two decimals and are cut off rather than rounded, so 1239 ms gives 1.23
  // and not 1.24.
  for (const auto& c : intervals) EXPECT_EQ(IntervalHintText(c.milliseconds), c.text) << c.milliseconds;
}

TEST(SyncCenterTexts, ClockBlinksItsColon) {
  EXPECT_EQ(ClockText(9, 5, true), "9:05");
  // The colon's blink-off phase puts a thin space (U+2009) in its place. Hours are not padded,
  // while minutes always have two digits.
  EXPECT_EQ(ClockText(9, 5, false), QString("9") + QChar(0x2009) + "05");
  EXPECT_EQ(ClockText(23, 59, true), "23:59");
}

TEST(SyncCenterTexts, EstimateOfTheTimeLeft) {
  // 10 / 11 seconds per item for 70 items: 63.6, so 64 seconds.
  EXPECT_EQ(EtaSeconds(30, 20, 100), 64);
  const TDateTime now = EncodeDateTime({2026, 5, 4, 9, 5, 0, 0});
  // 64 seconds is written out as 1 minute and 4 seconds.
  EXPECT_EQ(EtaText(64, now), "ETA: about 1 Minute, 4 Seconds left");
  // Halves go to the even second: 10 / 4 * 1 = 2.5.
  EXPECT_EQ(EtaSeconds(3, 0, 4), 2);
  // The counts restart with every rule: done below the sample leaves the estimate alone.
  EXPECT_EQ(EtaSeconds(5, 40, 100), std::nullopt);
  EXPECT_EQ(EtaSeconds(4, 5, 100), std::nullopt);
  // Done equal to the sample, with nothing left, gives 0 and not nullopt.
  EXPECT_EQ(EtaSeconds(5, 5, 5), 0);
}

TEST(SyncCenterTexts, StatusBarBlinksOnlyWhileWorkingOrAsking) {
  const QColor working = StatusLook(1).Color;
  EXPECT_EQ(StatusLook(1).Text, "Working");
  // With blinking on, the fill alternates each step between the full status colour and a dimmer
  // one, returning to the full colour from the dim one.
  const QColor dim = NextStatusFill(working, working, true);
  EXPECT_EQ(dim, QColor(0xAF, 0, 0));
  EXPECT_EQ(NextStatusFill(dim, working, true), working);
  const TStatusLook waiting = StatusLook(0);
  EXPECT_EQ(waiting.Text, "Waiting");
  // A look that does not blink keeps its colour on every step.
  EXPECT_EQ(NextStatusFill(waiting.Color, waiting.Color, waiting.Blinks), waiting.Color);
  EXPECT_EQ(StatusLook(2).Text, "Syncronisation finshed");
  EXPECT_EQ(NextStatusFill(QColor(0x00, 0x7F, 0x7F), StatusLook(3).Color, true), QColor(0x00, 0xFF, 0xFF));
}

TEST(SyncCenterTexts, BadgeTakesTheLargestFontThatFits) {
  TRuleRowDelegate delegate;
  const QFont font("Sans");
  const int two = delegate.BadgePixelSize(font, "2");
  const int twelve = delegate.BadgePixelSize(font, "12");
  EXPECT_GE(two, 10);
  // A two-digit label gets a smaller pixel size than a one-digit one, and the check below shows
  // that the chosen size fits "12" in 20 pixels.
  EXPECT_LT(twelve, two);
  EXPECT_LE(QFontMetrics([&] {
              QFont f = font;
              f.setPixelSize(twelve);
              return f;
            }()).horizontalAdvance("12"),
            20);
}

// Home's last run and the paused status, in the words the user reads.
TEST(SyncCenterTexts, LastRunAndPausedTexts) {
  const struct {
    TRunOutcome run;
    const char* rule;
    const char* text;
  } runs[] = {
      {{TRunResult::Completed, 12, 3, 0, 1}, "Docs", "\"Docs\" completed (12 copied, 3 deleted)"},
      {{TRunResult::Completed, 0, 0, 2, 1}, "Docs", "\"Docs\" completed (2 failed)"},
      {{TRunResult::Completed, 0, 0, 0, 1}, "Docs", "\"Docs\" completed, nothing to change"},
      {{TRunResult::Failed, 0, 0, 0, 1}, "Docs", "\"Docs\" failed"},
      {{TRunResult::Stopped, 5, 0, 0, 1}, "Docs", "\"Docs\" was stopped"},
      {{TRunResult::Error, 0, 0, 0, 1}, "Docs", "\"Docs\" ended in an error"},
      {{TRunResult::Failed, 0, 0, 0, 1}, "", "Failed"},
      {{TRunResult::NotRun, 0, 0, 0, 0}, "Docs", ""},
  };
  // Only nonzero counts are listed after "completed". A stopped run omits its counts, an empty
  // rule name leaves only the capitalised result, and a run that never happened gives an empty
  // text.
  for (const auto& c : runs) EXPECT_EQ(LastRunText(c.rule, c.run), c.text);
  // Without a file position the counts are ignored.
  EXPECT_EQ(PausedStatusText(false, 4, 9), "Paused");
  EXPECT_EQ(PausedStatusText(true, 4, 9), "Paused at file 4 of 9");
  EXPECT_EQ(StatusLook(4).Text, "Paused");
  EXPECT_FALSE(StatusLook(4).Blinks);
  EXPECT_EQ(HeldLocationText("/mnt/b/"), "\"/mnt/b/\"");
  // A bare path is put in quotes, while this phrase, which already quotes a rule name, comes back
  // unchanged.
  EXPECT_EQ(HeldLocationText("all locations of \"Docs\""), "all locations of \"Docs\"");
}

TEST(SyncCenterTexts, RowShading) {
  // Blending a colour with itself returns it unchanged, whatever the amount.
  EXPECT_EQ(BlendColor(QColor(0, 0, 0), QColor(255, 255, 255), 50), QColor(50, 50, 50));
  EXPECT_EQ(BlendColor(QColor(200, 100, 0), QColor(200, 100, 0), 50), QColor(200, 100, 0));
}

TEST(Autostart, EntryIsCreatedOnceAndRemoved) {
  const std::string path = StartupShortcutPath();
  EXPECT_EQ(std::filesystem::path(path).filename(), "Orvel Sync.desktop");
  EXPECT_EQ(std::filesystem::path(path).parent_path().filename(), "autostart");
  // The test works on the real autostart file, so it is deleted first to begin with no entry.
  std::filesystem::remove(path);

  // Unchecking when there is none does nothing.
  SetStartAtLogon(false, "/opt/Orvel Sync/OrvelSync");
  EXPECT_FALSE(StartupShortcutExists());

  SetStartAtLogon(true, "/opt/Orvel Sync/OrvelSync");
  ASSERT_TRUE(StartupShortcutExists());
  const std::string text = orvel::testing::ReadFile(path);
  // The program path contains a space and is quoted in Exec, while the working directory in Path
  // is the program's folder, left unquoted.
  EXPECT_NE(text.find("Exec=\"/opt/Orvel Sync/OrvelSync\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Path=/opt/Orvel Sync\n"), std::string::npos);
  EXPECT_NE(text.find("Comment=Velmor Sync Center Service\n"), std::string::npos);

  // An existing entry stays as it is.
  orvel::testing::WriteFile(path, "[Desktop Entry]\nName=mine\n");
  SetStartAtLogon(true, "/elsewhere/OrvelSync");
  // Enabling does not overwrite an entry that already exists, even one pointing elsewhere.
  EXPECT_EQ(orvel::testing::ReadFile(path), "[Desktop Entry]\nName=mine\n");

  SetStartAtLogon(false, "/opt/Orvel Sync/OrvelSync");
  EXPECT_FALSE(StartupShortcutExists());
}

TEST(Autostart, ExecQuotesWhatTheShellWouldRead) {
  // The desktop entry's own escaping comes on top of Exec's quoting.
  const std::string text = StartupEntryText("/home/a\"b/$x`y\\z/100%/OrvelSync");
  // Exec quoting puts a backslash before the quote, $, ` and \. The entry's string escaping then
  // doubles every backslash, so a quote ends up as \\" and a backslash as four backslashes, and %
  // is doubled to %%.
  EXPECT_NE(text.find("Exec=\"/home/a\\\\\"b/\\\\$x\\\\`y\\\\\\\\z/100%%/OrvelSync\"\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace orvel::windows
