// The Sync Center on a real engine (service and sync thread) in a throwaway data folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QThreadPool>
#include <QTreeWidget>
#include <QWheelEvent>
#include <atomic>
#include <filesystem>
#include <future>
#include <map>

#include "engine/service/Engine.h"
#include "engine/service/LogHistory.h"
#include "testsupport/ModalDriver.h"
#include "testsupport/QtPrint.h"
#include "testsupport/TempDir.h"
#include "toolkit/FXButton.h"
#include "toolkit/FXMessageBox.h"
#include "toolkit/FXPanel.h"
#include "toolkit/FXThemeManager.h"
#include "util/DateTime.h"
#include "util/Ini.h"
#include "windows/synccenter/Autostart.h"
#include "windows/synccenter/DrawnListView.h"
#include "windows/synccenter/FormPreview.h"
#include "windows/synccenter/FormHome.h"
#include "windows/synccenter/LogModel.h"
#include "windows/synccenter/RuleDialogs.h"
#include "windows/synccenter/RulesModel.h"
#include "windows/synccenter/ServiceLink.h"

namespace orvel::windows {
namespace {

namespace fs = std::filesystem;
using toolkit::FXMessageBox;
using toolkit::FXStandardButton;

// Each test gets its own temporary folder, engine and link. Forms opened through Open are tracked
// by a QPointer, so a form that deleted itself on close reads as null.
class FormHomeTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The message box answers and the rule-dialog hooks outlive a single test. They are reset at
    // both ends of each test, so a stub from one test never answers in another.
    FXMessageBox::ClearNextAnswer();
    RuleDialogs() = {};
    TEngineOptions options;
    options.Folders = {(dir / "data").string(), (dir / "cache").string()};
    options.HistoryFolder = (dir / "state").string();  // no other test's log history shows
    options.MoveLegacyData = false;
    engine = StartEngine(options);
    link = std::make_unique<TServiceLink>(*engine.Service, engine.Timer.get());
  }
  void TearDown() override {
    // Deleting through a null QPointer does nothing, so a form that already closed and deleted
    // itself is fine. The form goes before the link it refers to, and the link before the engine.
    delete form.data();
    link.reset();
    ShutdownEngine(engine);
    RuleDialogs() = {};
    FXMessageBox::ClearNextAnswer();
  }

  // A rule with `locations` local folders under the test folder.
  std::string AddRule(const std::string& name, int locations = 2, bool confirm = false) {
    TSyncItem rule;
    rule.Name = name;
    rule.Description = "About " + name;
    for (int i = 0; i < locations; ++i) {
      const fs::path folder = dir / (name + std::to_string(i));
      fs::create_directories(folder);
      rule.AddLocation(folder.string() + "/", TFolderType::Directory, {});
    }
    // confirm makes the rule ask before each run and repeat every minute. That makes it due for
    // SyncNow, and it then waits for the user, keeping a sync in progress.
    if (confirm) {
      rule.RequireConfirmation = true;
      rule.SyncSchedule = TSyncTime::RepeatEvery;
      rule.RepeatType = TRepeatEvery::Minutes;
      rule.RepeatEvery = 1;
    }
    // Returns the new rule's identifier by reading the last rule in the service's list.
    const auto change = engine.Service->AddRuleChecked(rule);
    EXPECT_TRUE(change) << change.Error;
    return engine.Service->Rules().back().Identifier;
  }

  TFormHome& Open(int page = 2) {
    // Polled first so the form is built on a current snapshot that includes rules added just
    // before.
    link->Poll();
    form = new TFormHome(*link);
    form->show();
    form->ShowPage(page);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form));
    QApplication::processEvents();
    return *form;
  }

  // Polls the engine until `done` holds (the sync thread works meanwhile).
  bool PollUntil(const std::function<bool()>& done) {
    // 600 rounds of poll, events, check and a 25-millisecond wait: about 15 seconds before giving
    // up. Each round polls the link before checking, since the conditions read its snapshot.
    for (int i = 0; i < 600; ++i) {
      link->Poll();
      QApplication::processEvents();
      if (done()) return true;
      QTest::qWait(25);
    }
    return false;
  }

  QPoint RowCentre(int row) const { return form->RulesList()->RowRect(row).center(); }
  void Click(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier, Qt::MouseButton button = Qt::LeftButton) {
    // A negative row picks a point at x 100, 5 pixels above the bottom of the viewport; the tests
    // use it as a place beside the rows.
    const QPoint point = row >= 0 ? RowCentre(row) : QPoint(100, form->RulesList()->viewport()->height() - 5);
    QTest::mouseMove(form->RulesList()->viewport(), point);
    QTest::mouseClick(form->RulesList()->viewport(), button, modifiers, point);
  }
  std::string NameAt(int row) const { return form->RulesModel()->Row(row).Summary.Name; }

  orvel::testing::TempDir dir;
  toolkit::FXThemeManager theme;
  TSyncEngine engine;
  std::unique_ptr<TServiceLink> link;
  QPointer<TFormHome> form;
};

TEST_F(FormHomeTest, OpensOnHomeWithAnEmptySelection) {
  AddRule("Alpha");
  TFormHome& home = Open(1);
  EXPECT_EQ(home.windowTitle(), "Velmor's Syncronisation Center");
  EXPECT_EQ(home.ActivePage(), 1);
  EXPECT_TRUE(home.SelectedRules().isEmpty());
  EXPECT_FALSE(home.DeleteButton()->isEnabled());
  EXPECT_FALSE(home.SyncSelectedButton()->isEnabled());
  EXPECT_EQ(home.LastSyncLabel()->text(), "Never");
  EXPECT_EQ(home.RulesModel()->rowCount(), 1);
  EXPECT_EQ(home.RulesModel()->index(0).data(TRulesModel::DescriptionRole).toString(), "About Alpha");
  const struct {
    int page;
    const char* title;
  } titles[] = {{1, "Home"}, {2, "Sync rules"}, {3, "Logs and Messages"}, {4, "Queue"}, {5, "Settings"}, {6, "About"}};
  for (const auto& t : titles) {
    home.ShowPage(t.page);
    EXPECT_EQ(home.PageTitleLabel()->text(), t.title);
    EXPECT_EQ(home.ActivePage(), t.page);
  }
  home.SetNavigationOpen(false, false);
  EXPECT_FALSE(home.NavigationOpen());
  home.SetNavigationOpen(true, false);
  EXPECT_TRUE(home.NavigationOpen());
}

TEST_F(FormHomeTest, ClickCtrlClickAndContextMenuOnRules) {
  for (const char* name : {"R0", "R1", "R2", "R3"}) AddRule(name);
  std::vector<std::string> edited;
  RuleDialogs().EditRule = [&](QWidget*, TSyncItem& rule) {
    edited.push_back(rule.Name);
    return false;
  };
  Open();

  // Ctrl+click selects and unselects without opening the editor.
  Click(3, Qt::ControlModifier);
  Click(1, Qt::ControlModifier);
  // SelectedRules keeps the click order: row 3 was picked before row 1.
  EXPECT_EQ(form->SelectedRules(), (QList<int>{3, 1}));
  EXPECT_TRUE(form->DeleteButton()->isEnabled());
  EXPECT_TRUE(form->SyncSelectedButton()->isEnabled());
  Click(3, Qt::ControlModifier);
  EXPECT_EQ(form->SelectedRules(), (QList<int>{1}));
  EXPECT_TRUE(edited.empty());

  // A plain click clears the selection and opens that rule.
  Click(2);
  EXPECT_TRUE(form->SelectedRules().isEmpty());
  EXPECT_FALSE(form->DeleteButton()->isEnabled());
  EXPECT_EQ(edited, (std::vector<std::string>{"R2"}));

  // Shift or Alt: only the selection is cleared.
  Click(0, Qt::ControlModifier);
  // Shift and Alt clicks both clear the selection and leave the editor closed, as the single edit
  // so far shows.
  Click(1, Qt::ShiftModifier);
  Click(1, Qt::AltModifier);
  EXPECT_TRUE(form->SelectedRules().isEmpty());
  EXPECT_EQ(edited.size(), 1u);
  // Ctrl+click beside the rows clears too.
  Click(0, Qt::ControlModifier);
  Click(-1, Qt::ControlModifier);
  EXPECT_TRUE(form->SelectedRules().isEmpty());

  // Right click: the menu on the row; beside the rows no menu.
  Click(-1, Qt::NoModifier, Qt::RightButton);
  // ContextItem -1 marks a right click that hit no row.
  EXPECT_EQ(form->ContextItem(), -1);
  EXPECT_FALSE(form->RulesMenu()->isVisible());
  Click(2, Qt::NoModifier, Qt::RightButton);
  EXPECT_EQ(form->ContextItem(), 2);
  EXPECT_TRUE(form->RulesMenu()->isVisible());
  QStringList items;
  for (QAction* action : form->RulesMenu()->actions()) items << (action->isSeparator() ? "-" : action->text());
  EXPECT_EQ(items, (QStringList{"Edit", "-", "Sync now", "-", "View Locations", "-", "Duplicate", "Delete", "-", "Preview"}));
  // actions()[0] is Edit; triggering it opens the editor for the context row, R2.
  form->RulesMenu()->actions()[0]->trigger();
  EXPECT_EQ(edited.back(), "R2");
  form->RulesMenu()->hide();

  // Duplicate appends a copy with its own identifier and files.
  form->RulesMenuClick(6);
  // RulesMenuClick takes the menu position counting separators: 0 Edit, 2 Sync now, 4 View
  // Locations, 6 Duplicate. The copy of R2 lands at the end as row 4.
  ASSERT_TRUE(PollUntil([&] { return form->RulesModel()->rowCount() == 5; }));
  EXPECT_EQ(NameAt(4), "R2");
  EXPECT_NE(form->RulesModel()->Row(4).Summary.Identifier, form->RulesModel()->Row(2).Summary.Identifier);
  EXPECT_EQ(form->RulesModel()->Row(4).Summary.LocationCount, 2);
  // Each rule keeps a rule.ini in a folder named by its identifier under data/Rules.
  EXPECT_TRUE(fs::exists(dir / "data" / "Rules" / form->RulesModel()->Row(4).Summary.Identifier / "rule.ini"));
}

TEST_F(FormHomeTest, EditorChangesReplaceTheRule) {
  AddRule("Before");
  // The stub changes the rule in place and returns true; the form then replaces the stored rule
  // with it.
  RuleDialogs().EditRule = [](QWidget*, TSyncItem& rule) {
    rule.Name = "After";
    rule.Description = "Changed";
    return true;
  };
  Open();
  // A plain click on row 0 opens the editor, as in the click test.
  Click(0);
  ASSERT_TRUE(PollUntil([&] { return NameAt(0) == "After"; }));
  EXPECT_EQ(form->RulesModel()->index(0).data(TRulesModel::DescriptionRole).toString(), "Changed");
}

TEST_F(FormHomeTest, DeletesTheSelectedRulesAndEmptiesTheSelection) {
  std::vector<std::string> ids;
  for (const char* name : {"R0", "R1", "R2", "R3", "R4"}) ids.push_back(AddRule(name));
  Open();
  Click(3, Qt::ControlModifier);
  Click(1, Qt::ControlModifier);
  QTest::mouseClick(form->DeleteButton(), Qt::LeftButton);
  // Two were deleted, so three rows remain, and R0, R2 and R4 keep their order.
  ASSERT_TRUE(PollUntil([&] { return form->RulesModel()->rowCount() == 3; }));
  EXPECT_EQ(NameAt(0), "R0");
  EXPECT_EQ(NameAt(1), "R2");
  EXPECT_EQ(NameAt(2), "R4");
  // Deleting removes the rule's own folder under data/Rules; ids[2] shows that untouched rules
  // keep theirs.
  EXPECT_FALSE(fs::exists(dir / "data" / "Rules" / ids[1]));
  EXPECT_FALSE(fs::exists(dir / "data" / "Rules" / ids[3]));
  EXPECT_TRUE(fs::exists(dir / "data" / "Rules" / ids[2]));
  EXPECT_TRUE(form->SelectedRules().isEmpty());
  EXPECT_FALSE(form->DeleteButton()->isEnabled());
  // No message box was answered, so the delete went ahead without asking.
  EXPECT_FALSE(FXMessageBox::LastAnswered().has_value());
}

TEST_F(FormHomeTest, QueuesTheSelectionInTheOrderItWasSelected) {
  for (const char* name : {"R0", "R1", "R2", "R3"}) AddRule(name);
  Open();
  Click(3, Qt::ControlModifier);
  Click(1, Qt::ControlModifier);
  QTest::mouseClick(form->SyncSelectedButton(), Qt::LeftButton);
  // The snapshot's Queue still reads {3, 1} once the run is over, in selection order. An outcome
  // for rule 1, queued second, shows that the whole queue ran.
  ASSERT_TRUE(PollUntil([&] {
    const TServiceSnapshot& s = link->Snapshot();
    return !s.SyncInProgress && s.Queue == std::vector<int>{3, 1} && s.Rules[1].LastOutcome.Result != TRunResult::NotRun;
  }));
  EXPECT_EQ(link->Snapshot().Rules[3].LastOutcome.Result, TRunResult::Completed);
  // R0 was never selected, so it never ran.
  EXPECT_EQ(link->Snapshot().Rules[0].LastOutcome.Result, TRunResult::NotRun);
}

// A rule that waits for the user keeps the sync running: every change to rules is refused then.
TEST_F(FormHomeTest, GuardsWhileASyncRuns) {
  AddRule("Asks", 2, true);
  AddRule("Other");
  bool opened = false;
  RuleDialogs().EditRule = [&](QWidget*, TSyncItem&) { return opened = true; };
  RuleDialogs().NewRule = [&](QWidget*) -> std::optional<TSyncItem> {
    opened = true;
    return std::nullopt;
  };
  Open();
  link->SyncNow();
  // A rule waiting for its confirmation keeps the sync in progress until the user answers, so
  // every guard below meets a running sync.
  ASSERT_TRUE(PollUntil([&] { return link->Snapshot().ConfirmResult == TConfirmType::Waiting; }));

  const struct {
    const char* title;
    const char* text;
    std::function<void()> act;
  } guards[] = {
      {"Can't edit rule", "Rules cannot be edited while syncronisation is in progress.", [&] { Click(1); }},
      {"Can't delete rule", "Rules cannot be deleted while syncronisation is in progress.",
       [&] { form->DeleteRules({1}); }},
      {"Can't start sync", "Rules cannot be synced while syncronisation is already in progress.",
       [&] { form->QueueRules({1}); }},
      {"Can't add rule", "Rules cannot be added while syncronisation is in progress.",
       [&] { QTest::mouseClick(form->AddButton(), Qt::LeftButton); }},
      {"Can't duplicate rule", "Rules cannot be duplicated while syncronisation is in progress.",
       [&] { form->DuplicateRule(1); }},
      {"Cannot check for updates", "You can't check for updates while syncronisation is in progress.",
       [&] { form->CheckForUpdatesClick(); }},
      {"Can't preview rule", "Rules cannot be previewed while syncronisation is in progress.",
       [&] { EXPECT_EQ(form->PreviewRule(1), nullptr); }},
  };
  // Each guard gets an Ok answer in advance. HasNextAnswer turning false shows that the action put
  // up a message box; the title and text show which one.
  for (const auto& guard : guards) {
    SCOPED_TRACE(guard.title);
    FXMessageBox::SetNextAnswer(FXMessageBox::ModalResult(FXStandardButton::Ok));
    guard.act();
    EXPECT_FALSE(FXMessageBox::HasNextAnswer());
    ASSERT_TRUE(FXMessageBox::LastAnswered().has_value());
    EXPECT_EQ(FXMessageBox::LastAnswered()->title, guard.title);
    EXPECT_EQ(FXMessageBox::LastAnswered()->text, guard.text);
  }
  // None of the editor dialogs opened, and no rule was added or removed.
  EXPECT_FALSE(opened);
  EXPECT_EQ(engine.Service->RuleCount(), 2);
  // Discarding ends the waiting run, so the engine is shut down with no sync in progress.
  form->DiscardClick();
  ASSERT_TRUE(PollUntil([&] { return !link->Snapshot().SyncInProgress; }));
}

TEST_F(FormHomeTest, ConfirmAndDiscardFromTheQueuePage) {
  AddRule("Asks", 2, true);
  const fs::path source = dir / "Asks0" / "note.txt";
  const fs::path copy = dir / "Asks1" / "note.txt";
  // Discard runs first, so the note is still only at the source when the Confirm pass starts; one
  // form on the Queue page serves both passes.
  for (const bool confirm : {false, true}) {
    SCOPED_TRACE(confirm ? "Confirm" : "Discard");
    orvel::testing::WriteFile(source, "hello");
    if (!form) Open(4);
    // Due again: the last answer moved its time.
    link->Poll();
    TSyncItem rule = *engine.Service->RuleCopy(link->Snapshot().Rules[0].Identifier);
    rule.LastSyncDateTime = 0;
    ASSERT_TRUE(engine.Service->ReplaceRule(rule));
    link->SyncNow();
    ASSERT_TRUE(PollUntil([&] { return form->ConfirmShown(); }));
    EXPECT_TRUE(form->ConfirmPanel()->isVisible());
    EXPECT_TRUE(form->ManagerPanel()->isVisible());
    EXPECT_FALSE(form->InformationPanel()->isVisible());
    // Clicking hides the confirm panel at once, before the run has ended.
    QTest::mouseClick(confirm ? form->ConfirmButton() : form->DiscardButton(), Qt::LeftButton);
    EXPECT_FALSE(form->ConfirmPanel()->isVisible());
    ASSERT_TRUE(PollUntil([&] { return !link->Snapshot().SyncInProgress; }));
    // Only Confirm lets the run copy the note.
    EXPECT_EQ(fs::exists(copy), confirm);
    // After the run, the information panel takes the manager panel's place.
    EXPECT_TRUE(form->InformationPanel()->isVisible());
    EXPECT_FALSE(form->ManagerPanel()->isVisible());
  }
}

// Names, sizes and contents of every file under `root`, to see that nothing changed.
std::map<std::string, std::string> Tree(const fs::path& root) {
  // Keys are paths relative to root; folders map to "<folder>" and files to their contents.
  // Comparing two maps shows any file added, removed or changed.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    files[fs::relative(entry.path(), root).string()] =
        entry.is_directory() ? std::string("<folder>") : orvel::testing::ReadFile(entry.path());
  return files;
}

// A held rule: marked in the rules list, and on the Queue page three choices, each on real
// folders: delete the files everywhere, restore them from the other locations, decide later.
TEST_F(FormHomeTest, HeldRuleOffersThreeChoices) {
  enum class Choice { Delete, Restore, Later };
  // Each choice gets its own new rule, so the rules add up across passes; index comes from
  // FindRuleIndex rather than from the pass number.
  for (const Choice choice : {Choice::Delete, Choice::Restore, Choice::Later}) {
    const std::string name = choice == Choice::Delete ? "Deleted" : choice == Choice::Restore ? "Restored" : "Later";
    SCOPED_TRACE(name);
    const std::string identifier = AddRule(name);
    const int index = engine.Service->FindRuleIndex(identifier);
    const fs::path a = dir / (name + "0"), b = dir / (name + "1");
    orvel::testing::WriteFile(a / "keep.txt", "k");
    // Fifteen files beside keep.txt. Removing all fifteen makes the second run hold the rule, and
    // the panel then reports 15 files at b.
    for (int n = 0; n < 15; ++n) orvel::testing::WriteFile(a / ("doc" + std::to_string(n) + ".txt"), "d");
    // rule() reads the summary from the link's snapshot on every call, so it follows each Poll.
    auto rule = [&]() -> const TRuleSummary& { return link->Snapshot().Rules[static_cast<std::size_t>(index)]; };
    auto runAndWait = [&] {
      link->Poll();
      const TDateTime before = rule().LastOutcome.Finished;
      ASSERT_TRUE(link->RunRules({index}));
      ASSERT_TRUE(PollUntil([&] { return !link->Snapshot().SyncInProgress && rule().LastOutcome.Finished != before; }));
    };
    // heldMark reads the rules list's own held flag, so the mark in the list is checked apart from
    // the panels.
    auto heldMark = [&] { return form->RulesModel()->index(index).data(TRulesModel::HeldRole).toBool(); };
    runAndWait();
    ASSERT_TRUE(fs::exists(b / "doc0.txt"));
    for (int n = 0; n < 15; ++n) fs::remove(a / ("doc" + std::to_string(n) + ".txt"));
    runAndWait();
    ASSERT_TRUE(rule().MassDeletionHeld);

    // Opened only on the first pass; later passes keep the same form.
    if (!form) Open(4);
    link->Poll();
    QApplication::processEvents();
    EXPECT_TRUE(heldMark());
    // Rules from earlier passes that are still held had their panels dismissed with Decide later,
    // so only this rule's panel shows.
    ASSERT_EQ(form->MassDeletionPanels().size(), 1);
    toolkit::FXPanel* panel = form->MassDeletionPanels()[0];
    // The panel is named by the rule's identifier.
    EXPECT_EQ(panel->objectName().toStdString(), identifier);
    EXPECT_TRUE(panel->isVisible());
    const QString text = panel->findChild<QLabel*>("text")->text();
    // The text starts with the rule's name, the number of files and the location they would be
    // deleted from, with its trailing slash.
    EXPECT_TRUE(text.startsWith("The rule \"" + QString::fromStdString(name) + "\" would delete 15 files at \"" +
                                QString::fromStdString(b.string()) + "/\""))
        << text.toStdString();
    const std::map<QString, QString> labels{{"delete", "Delete them everywhere"},
                                            {"restore", "Restore them from the other locations"},
                                            {"later", "Decide later"}};
    for (const auto& [object, label] : labels) {
      auto* button = panel->findChild<toolkit::FXButton*>(object);
      ASSERT_NE(button, nullptr) << object.toStdString();
      EXPECT_EQ(button->text(), label);
      EXPECT_TRUE(button->isVisible());
    }

    const char* button = choice == Choice::Delete ? "delete" : choice == Choice::Restore ? "restore" : "later";
    QTest::mouseClick(panel->findChild<toolkit::FXButton*>(button), Qt::LeftButton);
    // Any of the three choices removes the panel at once.
    EXPECT_TRUE(form->MassDeletionPanels().isEmpty());
    switch (choice) {
      case Choice::Delete:
        ASSERT_TRUE(PollUntil([&] { return !link->Snapshot().SyncInProgress && !rule().MassDeletionHeld; }));
        EXPECT_FALSE(fs::exists(b / "doc0.txt"));
        EXPECT_TRUE(fs::exists(b / "keep.txt"));
        break;
      case Choice::Restore:
        ASSERT_TRUE(PollUntil([&] {
          return !link->Snapshot().SyncInProgress && !rule().MassDeletionHeld && fs::exists(a / "doc14.txt");
        }));
        for (int n = 0; n < 15; ++n) {
          EXPECT_EQ(orvel::testing::ReadFile(a / ("doc" + std::to_string(n) + ".txt")), "d") << n;
          EXPECT_TRUE(fs::exists(b / ("doc" + std::to_string(n) + ".txt"))) << n;
        }
        break;
      case Choice::Later:
        // Decide later changes nothing. A few polls give the engine the chance to act, and the
        // files stay as they were.
        for (int i = 0; i < 10; ++i) link->Poll(), QApplication::processEvents();
        EXPECT_TRUE(fs::exists(b / "doc0.txt"));
        EXPECT_FALSE(fs::exists(a / "doc0.txt"));
        EXPECT_TRUE(rule().MassDeletionHeld);
        EXPECT_TRUE(heldMark()) << "the mark stays until a choice is made";
        EXPECT_TRUE(form->MassDeletionPanels().isEmpty());
        break;
    }
    // The list mark follows the hold: delete and restore clear it, later keeps it.
    EXPECT_EQ(heldMark(), choice == Choice::Later);
    if (choice == Choice::Delete) {
      // The yes covered that run only: the next mass deletion waits again.
      for (int n = 0; n < 15; ++n) orvel::testing::WriteFile(a / ("again" + std::to_string(n) + ".txt"), "d");
      runAndWait();
      for (int n = 0; n < 15; ++n) fs::remove(a / ("again" + std::to_string(n) + ".txt"));
      runAndWait();
      EXPECT_TRUE(fs::exists(b / "again0.txt"));
      // b still has again0.txt: the second run was held again rather than allowed by the earlier
      // answer.
      EXPECT_TRUE(rule().MassDeletionHeld);
    } else if (choice == Choice::Later) {
      // A later run that holds again asks again.
      runAndWait();
      // b still has doc0.txt after another run, because the rule held again instead of deleting.
      EXPECT_TRUE(fs::exists(b / "doc0.txt"));
    }
    // Delete and Later leave the rule held with a fresh panel. Clicking Decide later dismisses it,
    // so the next pass sees only its own panel.
    if (choice != Choice::Restore) {
      link->Poll();
      QApplication::processEvents();
      ASSERT_EQ(form->MassDeletionPanels().size(), 1);
      EXPECT_EQ(form->MassDeletionPanels()[0]->objectName().toStdString(), identifier);
      QTest::mouseClick(form->MassDeletionPanels()[0]->findChild<toolkit::FXButton*>("later"), Qt::LeftButton);
    }
  }
}

TEST_F(FormHomeTest, PreviewListsWhatASyncWouldDoAndChangesNothing) {
  AddRule("Plan");
  AddRule("Calm");
  const fs::path a = dir / "Plan0", b = dir / "Plan1";
  orvel::testing::WriteFile(a / "old.txt", "old");
  orvel::testing::WriteFile(a / "stays.txt", "keeps the location from looking emptied");
  orvel::testing::WriteFile(dir / "Calm0" / "same.txt", "same");
  // The wait is on rule 1, queued after rule 0, so both have run when it completes.
  ASSERT_TRUE(link->RunRules({0, 1}));
  ASSERT_TRUE(PollUntil([&] {
    return !link->Snapshot().SyncInProgress && link->Snapshot().Rules[1].LastOutcome.Result == TRunResult::Completed;
  }));
  ASSERT_TRUE(fs::exists(b / "old.txt"));
  // After the sync, old.txt is removed and sub/new.txt is added at a. Plan's preview should show a
  // deletion, a new folder and a copy in b, while Calm has nothing to do.
  fs::remove(a / "old.txt");
  orvel::testing::WriteFile(a / "sub" / "new.txt", "new");
  const auto beforeA = Tree(a), beforeB = Tree(b);
  // Counters taken before previewing: the log sequence, the last sync time and the size of the
  // default history, all compared again at the end.
  const std::uint64_t logBefore = engine.Service->LogSequence();
  const TDateTime lastSyncBefore = engine.Service->LastSync();
  // The history any service keeps by default, the program's own among them.
  const TLogHistory history(TLogHistory::DefaultFolder());
  // Counts up to 100000 history entries dated before a moment just past the current time, which
  // covers everything written so far.
  const std::size_t historyBefore = history.Before(engine.Service->GetTime() + 1, 100000).size();

  Open();
  struct Case {
    int rule;
    bool empty;
  };
  for (const Case c : {Case{0, false}, Case{1, true}}) {
    SCOPED_TRACE(c.rule);
    // PreviewRule returns the opened window, or null when it refuses, as in the guard test.
    QPointer<TFormPreview> preview = form->PreviewRule(c.rule);
    ASSERT_FALSE(preview.isNull());
    EXPECT_TRUE(preview->isVisible());
    ASSERT_TRUE(PollUntil([&] { return preview->Finished(); }));
    EXPECT_EQ(preview->EmptyLabel()->isVisible(), c.empty);
    EXPECT_EQ(preview->Tree()->isVisible(), !c.empty);
    if (!c.empty) {
      // Grouped by the folder it happens in: the deletion in b, the new folder in b, the copy in b/sub.
      std::map<std::string, std::vector<std::string>> groups;
      for (int i = 0; i < preview->Tree()->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* group = preview->Tree()->topLevelItem(i);
        for (int j = 0; j < group->childCount(); ++j)
          groups[group->text(0).toStdString()].push_back(group->child(j)->text(1).toStdString() + " " +
                                                         group->child(j)->text(0).toStdString());
      }
      const std::map<std::string, std::vector<std::string>> expected{
          {b.string() + "/", {"Delete old.txt", "Create folder sub/"}}, {b.string() + "/sub/", {"Copy new.txt"}}};
      EXPECT_EQ(groups, expected);
    }
    QTest::mouseClick(preview->CloseButton(), Qt::LeftButton);
    QApplication::processEvents();
    QTest::qWait(10);
    QApplication::processEvents(QEventLoop::AllEvents);
    // Closing posts a deferred delete; sending it now destroys the preview, so the QPointer turns
    // null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(preview.isNull());
  }
  EXPECT_EQ(Tree(a), beforeA);
  EXPECT_EQ(Tree(b), beforeB);
  // The user's log, its history and the last sync time know nothing of it.
  EXPECT_EQ(engine.Service->LogSequence(), logBefore);
  EXPECT_EQ(engine.Service->LastSync(), lastSyncBefore);
  EXPECT_EQ(history.Before(engine.Service->GetTime() + 1, 100000).size(), historyBefore);
}

TEST_F(FormHomeTest, StopAsksFirstAndThenTellsTheUser) {
  AddRule("Asks", 2, true);
  Open(4);
  link->SyncNow();
  ASSERT_TRUE(PollUntil([&] { return link->Snapshot().ConfirmResult == TConfirmType::Waiting; }));
  // While rule 0 waits for its confirmation, the item line starts with "Syncing Item: 0,";
  // left(16) cuts off the rest.
  EXPECT_EQ(form->ItemLine()->text().left(16), "Syncing Item: 0,");

  FXMessageBox::SetNextAnswer(FXMessageBox::ModalResult(FXStandardButton::Cancel));
  QTest::mouseClick(form->StopButton(), Qt::LeftButton);
  EXPECT_EQ(FXMessageBox::LastAnswered()->title, "Stop the syncronisation?");
  // Cancel on the question sets no stop flag.
  EXPECT_FALSE(engine.Service->SyncStopRequested());

  // OK: the flag, then the notice (a real dialog, pressed like a user would).
  FXMessageBox::SetNextAnswer(FXMessageBox::ModalResult(FXStandardButton::Ok));
  QStringList notice;
  // Collects the text of every label in the next modal window before pressing its OK button.
  orvel::testing::PressInNextModal("OK", [&](QWidget* modal) {
    for (QLabel* label : modal->findChildren<QLabel*>()) notice << label->text();
  });
  QTest::mouseClick(form->StopButton(), Qt::LeftButton);
  EXPECT_TRUE(engine.Service->SyncStopRequested());
  EXPECT_TRUE(notice.contains("The sync will try to stop")) << notice.join("|").toStdString();
  EXPECT_TRUE(notice.contains("The syncronisation manager was notified to stop, but It may continue until the current "
                              "task has finished."));
  // Discarding ends the waiting run, so teardown finds no sync in progress.
  form->DiscardClick();
  ASSERT_TRUE(PollUntil([&] { return !link->Snapshot().SyncInProgress; }));
}

TEST_F(FormHomeTest, LogFiltersAnchoringCopyAndClear) {
  engine.Service->ClearLogs();
  // 30 matching titles plus three near misses: one with two blanks inside, one with the words only
  // in its text, one with no blank at all; 33 entries in all.
  for (int i = 0; i < 30; ++i) engine.Service->AddLog("Copy File", "copied " + std::to_string(i), TLogMode::Success);
  engine.Service->AddLog("Copy  file", "spaced", TLogMode::Information);
  engine.Service->AddLog("Delete File", "the text says copy file", TLogMode::Success);
  engine.Service->AddLog("CopyFile failed", "no", TLogMode::Error);
  Open(3);
  TLogModel& logs = *form->LogModel();
  EXPECT_EQ(logs.rowCount(), 33);

  // The text filter: titles that hold "copyfile" without case and blanks.
  QTest::keyClicks(form->LogFilterEdit(), "Copy File");
  // 32 rows: blanks and case are ignored, so "Copy  file" and "CopyFile failed" match. "Delete
  // File" has the words only in its text and is left out.
  EXPECT_EQ(logs.rowCount(), 32);
  for (int row = 0; row < logs.rowCount(); ++row)
    EXPECT_NE(logs.index(row).data(TLogModel::TitleRole).toString(), "Delete File");
  EXPECT_EQ(form->LogCountLabel()->text(), "32 entries");

  // Copy on the third row copies what that row shows.
  TDrawnListView* list = form->LogList();
  // Newest first: "CopyFile failed", then "Copy  file", then "copied 29" as the third row. The
  // clipboard gets its title and text joined by a space.
  const QPoint third = list->RowRect(2).center();
  QTest::mouseMove(list->viewport(), third);
  QTest::mouseClick(list->viewport(), Qt::RightButton, Qt::NoModifier, third);
  ASSERT_TRUE(form->LogMenu()->isVisible());
  form->LogMenu()->actions()[0]->trigger();
  form->LogMenu()->hide();
  EXPECT_EQ(QApplication::clipboard()->text(), "Copy File copied 29");

  // Kind filter Error: a new Information entry does not show and does not move the rows on screen.
  form->KindFilter(static_cast<int>(TLogMode::Error) + 1)->click();
  // Kind filters sit one past the log mode, with 0 meaning every kind; together with the text
  // filter, Error leaves only "CopyFile failed".
  EXPECT_EQ(logs.rowCount(), 1);
  form->LogFilterEdit()->clear();
  form->KindFilter(0)->click();
  // Scrolled 140 pixels, two rows of 70, so row 2 is the top row shown.
  list->SetScrollOffset(140);
  ASSERT_EQ(list->ScrollOffset(), 140);
  const QString topShown = logs.index(2).data(TLogModel::TextRole).toString();
  engine.Service->AddLog("Copy File", "newest", TLogMode::Success);
  link->Poll();
  // A new entry above the view adds 70 pixels to the offset, so the same entry, now row 3, stays
  // at the top of the view.
  EXPECT_EQ(list->ScrollOffset(), 210);
  EXPECT_EQ(logs.index(3).data(TLogModel::TextRole).toString(), topShown);
  form->KindFilter(static_cast<int>(TLogMode::Error) + 1)->click();
  list->SetScrollOffset(0);
  engine.Service->AddLog("Hidden", "info", TLogMode::Information);
  link->Poll();
  // An Information entry hidden by the Error filter changes neither the offset nor the rows.
  EXPECT_EQ(list->ScrollOffset(), 0);
  EXPECT_EQ(logs.rowCount(), 1);

  // At the top a new entry is drawn on top and the list stays put.
  form->KindFilter(0)->click();
  engine.Service->AddLog("Top", "x", TLogMode::Warning);
  link->Poll();
  // At offset 0 the newest entry shows on top instead of the view moving.
  EXPECT_EQ(list->ScrollOffset(), 0);
  EXPECT_EQ(logs.index(0).data(TLogModel::TitleRole).toString(), "Top");

  // "Clear logs" empties the list and the service's log.
  form->LogMenuClick(2);
  EXPECT_EQ(logs.rowCount(), 0);
  EXPECT_TRUE(engine.Service->Log().empty());
  EXPECT_EQ(form->LogCountLabel()->text(), "0 entries");
}

TEST_F(FormHomeTest, WheelMovesTheRulesListFivePixels) {
  for (int i = 0; i < 30; ++i) AddRule("R" + std::to_string(i), 1);
  Open();
  TDrawnListView* list = form->RulesList();
  auto wheel = [&](int delta) {
    QWheelEvent event(QPointF(50, 50), list->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(list->viewport(), &event);
  };
  // One notch down moves 5 pixels. Six notches in one event still move only 5, and a zero delta
  // moves nothing.
  wheel(-120);
  EXPECT_EQ(list->ScrollOffset(), 5);
  wheel(-720);
  EXPECT_EQ(list->ScrollOffset(), 10);
  wheel(0);
  EXPECT_EQ(list->ScrollOffset(), 10);
  // Three notches up from 10 stop at 0 rather than going below it.
  wheel(120);
  wheel(120);
  wheel(120);
  EXPECT_EQ(list->ScrollOffset(), 0);
  // Rows are 70 pixels tall: 30 rules make 2100 pixels, less the visible height.
  EXPECT_EQ(list->ScrollMaximum(), 30 * 70 - list->viewport()->height());
}

TEST_F(FormHomeTest, SettingsReachTheServiceAndItsFiles) {
  bool checkUpdate = true;
  // The check-update setting is a plain bool that the form reads and writes through this pointer.
  RuleDialogs().CheckUpdateAtStartup = &checkUpdate;
  Open(5);
  const struct {
    int slider;
    int position;
    std::function<std::int64_t()> read;
    std::int64_t expected;
    const char* hint;
  } sliders[] = {
      {0, 0, [&] { return engine.Service->MaxHashSize(); }, 0, "Disabled"},
      {1, 10, [&] { return engine.Service->MaxServerHashSize(); }, 1073741830, nullptr},
      {2, 1024, [&] { return engine.Service->MaxLogSize(); }, 1024, "1024"},
      {3, 1500, [&] { return engine.Service->MilisecondSync(); }, 1500, "Every 1.5 seconds"},
  };
  for (const auto& s : sliders) {
    // Each slider's position goes straight to the service. A hint is checked where its text is
    // given: position 0 reads "Disabled", and 1500 reads as every 1.5 seconds.
    form->Slider(s.slider)->setValue(s.position);
    EXPECT_EQ(s.read(), s.expected) << s.slider;
    if (s.hint) EXPECT_EQ(form->SliderHint(s.slider)->text(), s.hint);
  }
  const struct {
    QCheckBox* box;
    std::function<bool()> read;
  } boxes[] = {
      {form->DisableDeletionBox(), [&] { return engine.Service->DisableDeletion(); }},
      {form->RecycleBox(), [&] { return engine.Service->DeleteMode() == TDeleteMode::Recycle; }},
      {form->SuccessBox(), [&] { return engine.Service->SuccessNotifications(); }},
      {form->FailBox(), [&] { return engine.Service->FailNotifications(); }},
      {form->ConfirmBox(), [&] { return engine.Service->ConfirmNotifications(); }},
      {form->HashLogsBox(), [&] { return engine.Service->LogsHash(); }},
      {form->CheckUpdateBox(), [&] { return checkUpdate; }},
  };
  // Each box starts in step with its setting, and one click flips both.
  for (const auto& b : boxes) {
    const bool before = b.read();
    EXPECT_EQ(b.box->isChecked(), before) << b.box->text().toStdString();
    b.box->click();
    EXPECT_EQ(b.read(), !before) << b.box->text().toStdString();
  }
  // Index 2 selects forced dark.
  form->ThemeSelector()->setCurrentIndex(2);
  EXPECT_EQ(theme.DarkThemeMode(), toolkit::FXDarkSetting::ForceDark);
  // Maximized before closing, so form.ini records that state, read back as WindowState 2.
  form->showMaximized();
  QApplication::processEvents();
  form->close();
  QApplication::processEvents();
  // Closing deletes the form later; sending the deferred delete now destroys it, so the QPointer
  // reads null before form.ini is read.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(form.isNull());

  // form.ini: state, bounds and theme; configuration.ini: the engine's settings at shutdown.
  const TIniFile ini((dir / "data" / "form.ini").string());
  EXPECT_EQ(ini.ReadInteger("Form Position", "WindowState", -1), 2);
  EXPECT_GT(ini.ReadInteger("Form Position", "Width", 0), 0);
  EXPECT_EQ(ini.ReadInteger("Form Settings", "Theme", -1), 2);
  // The engine's settings are written out here; a second service over the same folders reads them
  // back from its files.
  engine.Service->WriteSettings();
  TSyncService reread({(dir / "data").string(), (dir / "cache").string()});
  reread.LoadSettings();
  EXPECT_EQ(reread.MaxHashSize(), 0);
  EXPECT_EQ(reread.MilisecondSync(), 1500);
  EXPECT_EQ(reread.DisableDeletion(), engine.Service->DisableDeletion());
  EXPECT_EQ(reread.SuccessNotifications(), engine.Service->SuccessNotifications());
  EXPECT_EQ(reread.DeleteMode(), engine.Service->DeleteMode());
  EXPECT_EQ(reread.LogsHash(), engine.Service->LogsHash());

  // A new window takes them all back, opens normal at its designed size, and keeps the theme.
  theme.SetDarkThemeMode(toolkit::FXDarkSetting::ForceLight);
  Open(5);
  // Although the last window closed maximized, the new one opens normal at the designed size.
  EXPECT_FALSE(form->isMaximized());
  EXPECT_EQ(form->size(), QSize(TFormHome::kDesignWidth, TFormHome::kDesignHeight));
  EXPECT_EQ(theme.DarkThemeMode(), toolkit::FXDarkSetting::ForceDark);
  EXPECT_EQ(form->ThemeSelector()->currentIndex(), 2);
  EXPECT_EQ(form->Slider(3)->value(), 1500);
  EXPECT_EQ(form->SliderHint(0)->text(), "Disabled");
  EXPECT_EQ(form->CheckUpdateBox()->isChecked(), checkUpdate);
  // Leaves the theme light again at the end.
  theme.SetDarkThemeMode(toolkit::FXDarkSetting::ForceLight);
}

TEST_F(FormHomeTest, WindowPlaceIsRestoredFromFormIni) {
  {
    // form.ini is written before the form opens: normal state at 900 by 640.
    TIniFile ini((dir / "data" / "form.ini").string());
    ini.WriteInteger("Form Position", "WindowState", 0);
    ini.WriteInteger("Form Position", "Width", 900);
    ini.WriteInteger("Form Position", "Height", 640);
    ini.UpdateFile();
  }
  Open(1);
  EXPECT_EQ(form->size(), QSize(900, 640));
  // The new size is what the closing form saves.
  form->resize(800, 600);
  form->close();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  const TIniFile ini((dir / "data" / "form.ini").string());
  EXPECT_EQ(ini.ReadInteger("Form Position", "WindowState", -1), 0);
  EXPECT_EQ(ini.ReadInteger("Form Position", "Width", 0), 800);
  EXPECT_EQ(ini.ReadInteger("Form Position", "Height", 0), 600);
  EXPECT_EQ(ini.ReadInteger("Form Settings", "Theme", -1), 0);
}

TEST_F(FormHomeTest, StartAtLogonCreatesAndRemovesTheAutostartEntry) {
  // Removed first, so the box starts unchecked whatever an earlier run left behind.
  fs::remove(StartupShortcutPath());
  Open(5);
  EXPECT_FALSE(form->StartAtLogonBox()->isChecked());
  form->StartAtLogonBox()->click();
  ASSERT_TRUE(StartupShortcutExists());
  // The entry's file names the running executable.
  EXPECT_NE(orvel::testing::ReadFile(StartupShortcutPath()).find(QCoreApplication::applicationFilePath().toStdString()),
            std::string::npos);
  form->StartAtLogonBox()->click();
  EXPECT_FALSE(StartupShortcutExists());
}

// The network-time task may end after the window has gone: then it touches nothing.
TEST_F(FormHomeTest, NetworkTimeButtonOutlivedByItsTask) {
  Open(1);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> runs = 0;
  // The task blocks until released, so the button can be seen disabled while it runs.
  form->SetTimeSyncTask([&, released] {
    ++runs;
    released.wait();
  });
  QTest::mouseClick(form->TimeSyncButton(), Qt::LeftButton);
  EXPECT_FALSE(form->TimeSyncButton()->isEnabled());
  release.set_value();
  // Once released, the button comes back, and the task ran exactly once.
  ASSERT_TRUE(PollUntil([&] { return form->TimeSyncButton()->isEnabled(); }));
  EXPECT_EQ(runs, 1);

  std::promise<void> second;
  std::shared_future<void> secondReleased = second.get_future().share();
  // Second run: the form is closed and deleted while this task still waits.
  form->SetTimeSyncTask([secondReleased] { secondReleased.wait(); });
  QTest::mouseClick(form->TimeSyncButton(), Qt::LeftButton);
  form->close();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(form.isNull());
  second.set_value();
  // Waits for the pool to finish the task, then processes events, so anything the task queued for
  // the form runs now, after the form is gone.
  QThreadPool::globalInstance()->waitForDone();
  QApplication::processEvents();
}

TEST_F(FormHomeTest, HomePageShowsClockServerAndLastSync) {
  AddRule("R0");
  orvel::testing::WriteFile(dir / "R00" / "one.txt", "1");
  Open(1);
  const QString first = form->ClockLabel()->text();
  form->UpdateHomeInfo();
  const QString second = form->ClockLabel()->text();
  // The clock shows its colon on one update and not on the next.
  EXPECT_NE(first.contains(':'), second.contains(':'));
  EXPECT_FALSE(form->TimeServerLabel()->text().isEmpty());
  EXPECT_EQ(form->LastSyncLabel()->text(), "Never");
  EXPECT_FALSE(form->LastSyncOutcomeLabel()->isVisible());
  form->QueueRules({0});
  // Done when the run has set a last sync time and ended.
  ASSERT_TRUE(PollUntil([&] { return link->Snapshot().LastSync != 0 && !link->Snapshot().SyncInProgress; }));
  // When the run ended, and how.
  ASSERT_TRUE(PollUntil([&] { return form->LastSyncLabel()->text() != "Never"; }));
  EXPECT_EQ(form->LastSyncLabel()->text(),
            QString::fromStdString(DateTimeToText(link->Snapshot().Rules[0].LastOutcome.Finished)));
  // One file was written in R00, so the outcome reports one copy.
  EXPECT_EQ(form->LastSyncOutcomeLabel()->text(), "\"R0\" completed (1 copied)");
  EXPECT_TRUE(form->LastSyncOutcomeLabel()->isVisible());
}

// The side panel's "Sync now" runs every rule, a rule that is not due as well.
TEST_F(FormHomeTest, SideSyncNowRunsRulesThatAreNotDue) {
  AddRule("Manual");
  // A new rule defaults to Manual and is never due; the file arriving in Manual1 shows that the
  // side panel's button ran it anyway.
  ASSERT_EQ(engine.Service->Rules().back().SyncSchedule, TSyncTime::Manual);
  orvel::testing::WriteFile(dir / "Manual0" / "notes.txt", "n");
  Open(1);
  QTest::mouseClick(form->SyncAllButton(), Qt::LeftButton);
  ASSERT_TRUE(PollUntil([&] { return fs::exists(dir / "Manual1" / "notes.txt") && !link->Snapshot().SyncInProgress; }));
  EXPECT_EQ(orvel::testing::ReadFile(dir / "Manual1" / "notes.txt"), "n");
}

// A pause holds a run where it stands; when the run ends while paused (here: stopped), Resume
// stays on the Queue page and brings syncing back.
TEST_F(FormHomeTest, PauseHoldsARunAndResumeStaysReachableAfterItEnds) {
  AddRule("Asks", 2, true);
  for (int n = 0; n < 5; ++n) orvel::testing::WriteFile(dir / "Asks0" / ("file" + std::to_string(n) + ".txt"), "x");
  Open(4);
  EXPECT_FALSE(form->PausedPanel()->isVisible());
  link->SyncNow();
  ASSERT_TRUE(PollUntil([&] { return form->ConfirmShown(); }));
  ASSERT_TRUE(form->ManagerPanel()->isVisible());

  QTest::mouseClick(form->PauseButton(), Qt::LeftButton);
  EXPECT_TRUE(engine.Service->Paused());
  EXPECT_EQ(form->PauseButton()->text(), "Resume");
  ASSERT_TRUE(PollUntil([&] { return form->StatusLabel()->text() == "Paused"; }));
  EXPECT_TRUE(form->PausedPanel()->isVisible());

  // Confirmed while paused: the run goes as far as its first check point and holds there.
  QTest::mouseClick(form->ConfirmButton(), Qt::LeftButton);
  // Answered while paused, the run moves to its first check point and sets HeldAtCheckPoint.
  ASSERT_TRUE(PollUntil([&] { return link->Snapshot().HeldAtCheckPoint; }));
  const TCurrentStatus& status = link->Snapshot().Status;
  ASSERT_TRUE(PollUntil([&] {
    return form->StatusLabel()->text() ==
           QString("Paused at file %1 of %2").arg(status.CurrentFile).arg(status.TotalFiles);
  }));
  EXPECT_TRUE(form->PausedText()->text().startsWith("The sync holds at file"))
      << form->PausedText()->text().toStdString();
  QTest::qWait(300);
  EXPECT_TRUE(fs::is_empty(dir / "Asks1")) << "nothing is copied while paused";

  // The run ends while paused: the manager goes with it, Resume stays.
  ASSERT_TRUE(link->StopSync());
  ASSERT_TRUE(PollUntil([&] { return !link->Snapshot().SyncInProgress; }));
  EXPECT_FALSE(form->ManagerPanel()->isVisible());
  EXPECT_TRUE(form->PausedPanel()->isVisible());
  EXPECT_TRUE(form->ResumeButton()->isVisible());
  EXPECT_TRUE(form->ResumeButton()->isEnabled());
  EXPECT_EQ(form->StatusLabel()->text(), "Paused");
  EXPECT_TRUE(engine.Service->Paused());

  QTest::mouseClick(form->ResumeButton(), Qt::LeftButton);
  EXPECT_FALSE(engine.Service->Paused());
  EXPECT_FALSE(form->PausedPanel()->isVisible());
  ASSERT_TRUE(PollUntil([&] { return form->StatusLabel()->text() != "Paused"; }));
  EXPECT_EQ(form->PauseButton()->text(), "Pause");

  // Syncing works again.
  link->SyncNow();
  ASSERT_TRUE(PollUntil([&] { return form->ConfirmShown(); }));
  QTest::mouseClick(form->ConfirmButton(), Qt::LeftButton);
  // file4.txt is the last of the five; it arrives only once the confirmed run has finished
  // copying.
  ASSERT_TRUE(PollUntil([&] { return !link->Snapshot().SyncInProgress && fs::exists(dir / "Asks1" / "file4.txt"); }));
}

// "Show older entries" reads the log's history below the entries kept in memory; the filters
// apply to them as to the rest, and new entries still arrive on top.
TEST_F(FormHomeTest, ShowOlderEntriesReadsTheHistory) {
  // Only 10 entries stay in memory, so the older 20 can come back only from the history.
  engine.Service->SetMaxLogSize(10);
  for (int i = 0; i < 30; ++i) {
    // Every third entry, 0, 3 and so on up to 27, is an Error.
    engine.Service->AddLog("Entry " + std::to_string(i), "text", i % 3 == 0 ? TLogMode::Error : TLogMode::Information);
    QTest::qWait(3);  // each its own date: the history is read by date
  }
  Open(3);
  TLogModel& logs = *form->LogModel();
  auto titles = [&] {
    QStringList shown;
    for (int row = 0; row < logs.rowCount(); ++row) {
      const QString title = logs.index(row).data(TLogModel::TitleRole).toString();
      if (title.startsWith("Entry ")) shown << title.mid(6);
    }
    return shown.join(' ');
  };
  EXPECT_EQ(titles(), "29 28 27 26 25 24 23 22 21 20");
  form->KindFilter(static_cast<int>(TLogMode::Error) + 1)->click();
  // Memory holds 20 to 29; the Error filter leaves 27, 24 and 21.
  EXPECT_EQ(titles(), "27 24 21");

  QTest::mouseClick(form->OlderEntriesButton(), Qt::LeftButton);
  // The history supplies the older errors down to 0, and nothing older remains.
  EXPECT_EQ(titles(), "27 24 21 18 15 12 9 6 3 0");
  EXPECT_EQ(form->LogCountLabel()->text(), QString("%1 entries").arg(logs.rowCount()));
  EXPECT_FALSE(form->OlderEntriesButton()->isEnabled()) << "the history has no more";
  form->KindFilter(0)->click();
  // The loaded older entries stay in the model and show again under every kind: all 30.
  EXPECT_EQ(titles(), "29 28 27 26 25 24 23 22 21 20 19 18 17 16 15 14 13 12 11 10 9 8 7 6 5 4 3 2 1 0");

  // New entries push none of the loaded ones out.
  engine.Service->AddLog("Entry 30", "text", TLogMode::Information);
  link->Poll();
  // Entry 30 goes on top and the list holds 31 entries, although only 10 are kept in memory.
  EXPECT_EQ(titles(), "30 29 28 27 26 25 24 23 22 21 20 19 18 17 16 15 14 13 12 11 10 9 8 7 6 5 4 3 2 1 0");
}

}  // namespace
}  // namespace orvel::windows
