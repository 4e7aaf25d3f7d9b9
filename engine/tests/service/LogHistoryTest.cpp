// The log's history files: lines, rotation, damaged files, and the service writing them.
#include "engine/service/LogHistory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/tests/SyncFixture.h"
#include "testsupport/TempDir.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;

const TDateTime Day = EncodeDateTime({2026, 3, 4, 10, 11, 12, 345});

TLog Entry(const std::string& title, TDateTime date, TLogMode mode = TLogMode::Information, const std::string& rule = "",
           const std::string& text = "text") {
  TLog entry;
  entry.Title = title;
  entry.Text = text;
  entry.Mode = mode;
  entry.Date = date;
  entry.Rule = rule;
  return entry;
}

std::vector<std::string> Titles(const std::vector<TLog>& log) {
  std::vector<std::string> titles;
  for (const auto& entry : log) titles.push_back(entry.Title);
  return titles;
}

TEST(LogHistory, EntriesSurviveTheirLineWhateverTheyHold) {
  const TLog cases[] = {
      Entry("plain", Day, TLogMode::Information, "Docs mirror", "Sync has finished."),
      Entry("tab\there", Day, TLogMode::Error, "rule\twith tab", "line one\nline two\r\n"),
      Entry("back\\slash \\n not a break", Day, TLogMode::Warning, "", "C:\\path\\t"),
      Entry("", Day, TLogMode::Success, "", ""),
      Entry("unicode ✓ é", EncodeDateTime({1999, 12, 31, 23, 59, 59, 999}), TLogMode::Information, "ß", "ü"),
  };
  for (const TLog& entry : cases) {
    SCOPED_TRACE(entry.Title);
    const std::string line = TLogHistory::FormatLine(entry);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    const auto back = TLogHistory::ParseLine(line);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Title, entry.Title);
    EXPECT_EQ(back->Text, entry.Text);
    EXPECT_EQ(back->Rule, entry.Rule);
    EXPECT_EQ(back->Mode, entry.Mode);
    EXPECT_EQ(TLogHistory::FormatLine(*back), line);  // the date to the millisecond
  }
  for (const char* broken : {"", "2026-03-04 10:11:12.345\tinformation\t\ttitle",  // a field short
                             "2026-03-04 10:11:12.345\tnews\t\ttitle\ttext",         // unknown kind
                             "2026-13-04 10:11:12.345\terror\t\ttitle\ttext",        // no such month
                             "2026-03-04 10:11:12.345\terror\t\tti\\xtle\ttext",    // unknown escape
                             "2026-03-04 10:11:12.345\terror\t\ttitle\ttext\\"})    // cut in an escape
    EXPECT_FALSE(TLogHistory::ParseLine(broken)) << broken;
}

TEST(LogHistory, TornAndDamagedLinesAreSkipped) {
  testing::TempDir dir;
  TLogHistory history(dir.path().string());
  ASSERT_TRUE(history.Append(Entry("first", Day)));
  {
    std::ofstream out(history.CurrentFile(), std::ios::app | std::ios::binary);
    out << "garbage without fields\n";
  }
  ASSERT_TRUE(history.Append(Entry("second", Day + 1)));
  {
    // A crash while writing: the last line has no end.
    std::ofstream out(history.CurrentFile(), std::ios::app | std::ios::binary);
    out << TLogHistory::FormatLine(Entry("torn", Day + 2)).substr(0, 30);
  }
  EXPECT_EQ(Titles(history.ReadAll()), (std::vector<std::string>{"first", "second"}));
  // The next entry starts after the torn piece; that line stays unreadable, the new one is read.
  std::ofstream(history.CurrentFile(), std::ios::app | std::ios::binary) << '\n';
  ASSERT_TRUE(history.Append(Entry("third", Day + 3)));
  EXPECT_EQ(Titles(history.ReadAll()), (std::vector<std::string>{"first", "second", "third"}));
}

TEST(LogHistory, RotatesBySizeAndKeepsAFewFiles) {
  testing::TempDir dir;
  const std::int64_t limit = 1000;
  TLogHistory history(dir.path().string(), limit, 2);
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(history.Append(Entry("entry " + std::to_string(i), Day + i)));
  int files = 0;
  for (const auto& file : fs::directory_iterator(dir.path())) {
    if (file.path().filename().string().starts_with(".")) continue;
    ++files;
    // A file grows past the limit by one line at most before it is moved aside.
    EXPECT_LT(static_cast<std::int64_t>(file.file_size()), limit + 200) << file.path();
  }
  EXPECT_EQ(files, 3);
  EXPECT_TRUE(fs::exists(history.CurrentFile() + ".2"));
  EXPECT_FALSE(fs::exists(history.CurrentFile() + ".3"));
  const auto all = history.ReadAll();
  ASSERT_FALSE(all.empty());
  EXPECT_LT(all.size(), 200u);  // the oldest are gone
  EXPECT_EQ(all.back().Title, "entry 199");
  for (std::size_t i = 1; i < all.size(); ++i) EXPECT_LT(all[i - 1].Date, all[i].Date);  // in order across files

  // Older entries, newest first, strictly before the date given.
  const auto older = history.Before(Day + 199, 3);
  EXPECT_EQ(Titles(older), (std::vector<std::string>{"entry 198", "entry 197", "entry 196"}));
  EXPECT_TRUE(history.Before(all.front().Date, 5).empty());
}

// Another process moved the file aside: this one follows the name, not the open file.
TEST(LogHistory, TwoWritersShareTheFiles) {
  testing::TempDir dir;
  TLogHistory one(dir.path().string(), 600, 3), two(dir.path().string(), 600, 3);
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(one.Append(Entry("one " + std::to_string(i), Day + 2 * i)));
    ASSERT_TRUE(two.Append(Entry("two " + std::to_string(i), Day + 2 * i + 1)));
  }
  const auto all = one.ReadAll();
  ASSERT_GE(all.size(), 4u);
  EXPECT_EQ(all.back().Title, "two 39");
  for (std::size_t i = 1; i < all.size(); ++i) EXPECT_LT(all[i - 1].Date, all[i].Date) << all[i].Title;
}

TEST(LogHistory, UnwritableFolderIsReportedNotThrown) {
  testing::TempDir dir;
  testing::WriteFile(dir.path() / "taken", "a file where the folder should be");
  TLogHistory history((dir.path() / "taken").string());
  EXPECT_FALSE(history.Append(Entry("lost", Day)));
  EXPECT_FALSE(history.LastError().empty());
  EXPECT_TRUE(history.ReadAll().empty());
}

class ServiceHistory : public testing::SyncFixture {
protected:
  ServiceHistory() { service->SetHistoryFolder(History()); }
  std::string History() const { return (dir / "history").string(); }
};

TEST_F(ServiceHistory, EveryEntryIsKeptBeyondTheLogAndNamesItsRule) {
  service->SetMaxLogSize(3);
  service->AddLog("Own entry", "of the service", TLogMode::Warning);
  TSyncItem& rule = MakeRule({"a", "b"}, "Docs mirror");
  Put("a/f.txt", "x");
  service->SetQueue({0});
  service->SetSyncMode(TSyncMode::Force);
  service->SyncQueue();
  ASSERT_EQ(service->LastOutcome(0).Result, TRunResult::Completed);
  EXPECT_EQ(service->Log().size(), 3u);

  // A new service on the same folders, as after a restart.
  TSyncService restarted(Folders());
  restarted.SetHistoryFolder(History());
  const auto history = restarted.HistoryBefore(restarted.GetTime() + 1, 1000);  // newest first
  ASSERT_GT(history.size(), 3u);
  EXPECT_EQ(history.back().Title, "Own entry");
  EXPECT_EQ(history.back().Mode, TLogMode::Warning);
  EXPECT_EQ(history.back().Rule, "");
  bool began = false;
  for (const auto& entry : history)
    if (entry.Title.starts_with("Began syncronisation")) began = entry.Rule == rule.Name;
  EXPECT_TRUE(began);
  // Paged: the next page starts before the oldest entry of the last.
  const auto page = restarted.HistoryBefore(history[1].Date, 1);
  ASSERT_EQ(page.size(), 1u);
  EXPECT_LT(page[0].Date, history[1].Date);
}

// "Last Sync Time": the end of the last run that ran a rule, with its result, across a restart.
TEST_F(ServiceHistory, LastRunSurvivesARestart) {
  EXPECT_EQ(service->Snapshot().LastRun.Finished, 0.0);
  MakeRule({"a", "b"}, "Docs mirror");
  MakeRule({"c", "d"}, "never due");
  Put("a/f.txt", "x");
  service->SetQueue({0});
  service->SetSyncMode(TSyncMode::Force);
  service->SyncQueue();
  const TServiceSnapshot after = service->Snapshot();
  EXPECT_EQ(after.LastRun.Result, TRunResult::Completed);
  EXPECT_EQ(after.LastRun.Copied, 1);
  EXPECT_EQ(after.LastRunRule, "Docs mirror");
  EXPECT_GT(after.LastRun.Finished, 0.0);
  // A check that runs nothing changes nothing.
  service->SetSyncMode(TSyncMode::LastSync);
  EXPECT_FALSE(service->StartSync());
  EXPECT_EQ(service->Snapshot().LastRun.Finished, after.LastRun.Finished);
  service->WriteSettings();
  service->WriteRules();

  TSyncService restarted(Folders());
  restarted.LoadSettings();
  restarted.LoadRules();
  const TServiceSnapshot loaded = restarted.Snapshot();
  EXPECT_EQ(loaded.LastRun.Result, TRunResult::Completed);
  EXPECT_EQ(loaded.LastRunRule, "Docs mirror");
  EXPECT_NEAR(loaded.LastRun.Finished, after.LastRun.Finished, 1.0 / 86400);  // stored to the second
  EXPECT_EQ(loaded.LastRun.Copied, 1);

  // A settings file without it (written by an older version): the rules' own "Last Sync".
  fs::remove(restarted.GetSettingsFile());
  TSyncService older(Folders());
  older.LoadRules();
  EXPECT_GT(older.Snapshot().LastRun.Finished, 0.0);
  EXPECT_EQ(older.Snapshot().LastRunRule, "Docs mirror");
}

}  // namespace
}  // namespace orvel
