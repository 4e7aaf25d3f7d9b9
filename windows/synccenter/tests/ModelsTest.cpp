/*
 * Tests the rules and log list models through Qt's model tester and signal spies. Rules are
 * matched by identifier: the same list with new data updates rows in place, and any other list
 * resets the model. The log model keeps entries newest first and holds at most its capacity. It
 * filters the shown rows by kind and by title, and each append reports how many rows became
 * visible.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include "testsupport/QtPrint.h"
#include "windows/synccenter/LogModel.h"
#include "windows/synccenter/RulesModel.h"

namespace orvel::windows {
namespace {

TLog Entry(const std::string& title, TLogMode mode = TLogMode::Information, const std::string& text = "text") {
  // The static counter gives each entry made anywhere in the test binary a distinct, increasing
  // sequence number, while all entries share one time value.
  static std::uint64_t sequence = 0;
  return {title, text, mode, 46000.5, ++sequence};
}

std::vector<TRuleRow> Rules(std::initializer_list<const char*> ids) {
  std::vector<TRuleRow> rows;
  for (const char* id : ids) {
    TRuleRow row;
    row.Summary.Identifier = id;
    row.Summary.Name = std::string("Rule ") + id;
    row.Summary.LocationCount = 2;
    row.Description = std::string("About ") + id;
    rows.push_back(row);
  }
  return rows;
}

QStringList Titles(const TLogModel& model) {
  QStringList titles;
  // Reads the title role in display order, so every expected list below runs from top to bottom as
  // shown.
  for (int row = 0; row < model.rowCount(); ++row) titles << model.index(row).data(TLogModel::TitleRole).toString();
  return titles;
}

TEST(RulesModel, FollowsTheSnapshotsRules) {
  TRulesModel model;
  // The tester checks the model's consistency on every signal it emits, and Fatal aborts the test
  // on the first breach.
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  model.SetRules(Rules({"a", "b", "c"}));
  ASSERT_EQ(model.rowCount(), 3);
  EXPECT_EQ(model.index(1).data().toString(), "Rule b");
  EXPECT_EQ(model.index(1).data(TRulesModel::DescriptionRole).toString(), "About b");
  EXPECT_EQ(model.index(2).data(TRulesModel::LocationCountRole).toInt(), 2);

  // The same rules renamed change in place; another list resets.
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
  auto renamed = Rules({"a", "b", "c"});
  renamed[1].Summary.Name = "Renamed";
  model.SetRules(renamed);
  // Row "b" was renamed but the identifiers and their order stayed the same, so a single
  // dataChanged is emitted and the model is not reset.
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(reset.count(), 0);
  EXPECT_EQ(model.index(1).data().toString(), "Renamed");
  // Dropping "b" changes the identifier list, so the model resets and "c" moves up to row 1.
  model.SetRules(Rules({"a", "c"}));
  EXPECT_EQ(reset.count(), 1);
  EXPECT_EQ(model.index(1).data(TRulesModel::IdentifierRole).toString(), "c");
  model.SetRules({});
  EXPECT_EQ(model.rowCount(), 0);
}

TEST(LogModel, NewEntriesGoOnTopAndTheOldestLeave) {
  TLogModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  model.SetCapacity(4);
  model.SetLog({Entry("two"), Entry("one")});
  EXPECT_EQ(Titles(model), (QStringList{"two", "one"}));
  // The appended batch goes on top in the order given. The return value is the number of rows
  // added to the view, here both of them.
  EXPECT_EQ(model.Append({Entry("four"), Entry("three")}), 2);
  EXPECT_EQ(Titles(model), (QStringList{"four", "three", "two", "one"}));
  // The fifth entry exceeds the capacity of 4, so the oldest entry, "one", is dropped.
  EXPECT_EQ(model.Append({Entry("five")}), 1);
  EXPECT_EQ(Titles(model), (QStringList{"five", "four", "three", "two"}));
  // Lowering the capacity trims the existing rows at once, keeping the newest two.
  model.SetCapacity(2);
  EXPECT_EQ(Titles(model), (QStringList{"five", "four"}));
  model.Clear();
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_EQ(model.TotalCount(), 0);
}

TEST(LogModel, FiltersByKindAndTitle) {
  TLogModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  model.SetLog({Entry("Copy File", TLogMode::Success, "a"), Entry("Delete File", TLogMode::Success, "copy file"),
                Entry("copyfile", TLogMode::Error), Entry("Co py  Fi le", TLogMode::Information),
                Entry("Copy Folder", TLogMode::Success)});
  // The text filter looks at titles only, without case and blanks.
  model.SetFilter(0, "Copy File");
  // A kind of 0 shows all kinds; any other value is a log mode plus one. The stored filter is
  // lower-cased with its blanks removed.
  EXPECT_EQ(model.TextFilter(), "copyfile");
  // "Delete File" is left out even though its text is "copy file", and "Copy Folder" does not
  // match the title.
  EXPECT_EQ(Titles(model), (QStringList{"Copy File", "copyfile", "Co py  Fi le"}));
  model.SetFilter(static_cast<int>(TLogMode::Error) + 1, "Copy File");
  EXPECT_EQ(Titles(model), (QStringList{"copyfile"}));
  // New entries pass the same filter: an Information entry does not appear under Error.
  EXPECT_EQ(model.Append({Entry("Copy File", TLogMode::Information)}), 0);
  EXPECT_EQ(model.Append({Entry("Copy File", TLogMode::Error)}), 1);
  // The two rows are the earlier "copyfile" and the Error entry just appended.
  EXPECT_EQ(model.rowCount(), 2);
  model.SetFilter(static_cast<int>(TLogMode::Success) + 1, "");
  EXPECT_EQ(Titles(model), (QStringList{"Copy File", "Delete File", "Copy Folder"}));
  // The copied text joins the title and text of shown row 1 with a space.
  EXPECT_EQ(model.CopyText(1), "Delete File copy file");
  model.SetFilter(0, "");
  // All seven entries are still held: the five from SetLog and the two appended, including the one
  // the Error filter hid.
  EXPECT_EQ(model.rowCount(), 7);
}

TEST(LogModel, TrimmingKeepsTheShownRowsRight) {
  TLogModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  model.SetCapacity(3);
  model.SetFilter(static_cast<int>(TLogMode::Error) + 1, "");
  model.SetLog({Entry("e1", TLogMode::Error), Entry("i1"), Entry("e0", TLogMode::Error)});
  EXPECT_EQ(Titles(model), (QStringList{"e1", "e0"}));
  // The oldest entry (shown) leaves, then a hidden one.
  model.Append({Entry("i2")});
  // Four entries exceed the capacity of 3, so "e0" is dropped and the view loses a row.
  EXPECT_EQ(Titles(model), (QStringList{"e1"}));
  model.Append({Entry("e2", TLogMode::Error), Entry("i3")});
  // With five entries, "i1" (hidden) and "e1" (shown) are dropped, which leaves e2, i3 and i2, of
  // which only e2 is shown.
  EXPECT_EQ(Titles(model), (QStringList{"e2"}));
  EXPECT_EQ(model.TotalCount(), 3);
}

}  // namespace
}  // namespace orvel::windows
