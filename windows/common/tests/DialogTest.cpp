/*
 * Tests the dialog helpers by arranging, before each call, what happens in the next modal window.
 * PressInNextModal takes a button text and a callback that receives the modal, and ActInNextModal
 * takes only a callback, which does the clicking itself. Labels and Buttons collect the texts of
 * the modal's QLabel and FXButton children. ShowHelp is checked twice: once through the request
 * that FXMessageBox records, and once through the window that is really shown.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <memory>

#include "testsupport/ModalDriver.h"
#include "testsupport/QtPrint.h"
#include "toolkit/FXButton.h"
#include "toolkit/FXThemeManager.h"
#include "windows/common/UIUtilities.h"

namespace orvel::windows {
namespace {

QStringList Labels(QWidget* modal) {
  QStringList texts;
  for (QLabel* label : modal->findChildren<QLabel*>()) texts << label->text();
  return texts;
}

QStringList Buttons(QWidget* modal) {
  QStringList texts;
  for (auto* button : modal->findChildren<toolkit::FXButton*>()) texts << button->text();
  return texts;
}

class DialogTest : public ::testing::Test {
protected:
  // Every test starts with no preset FXMessageBox answer, so a SetNextAnswer from one test cannot
  // answer a dialog in another.
  void SetUp() override { toolkit::FXMessageBox::ClearNextAnswer(); }
  toolkit::FXThemeManager theme;
};

// Callers test for exactly these values, pressed by the user in the real window.
TEST_F(DialogTest, ButtonDialogReturnsTheModalResultOfThePressedButton) {
  // Escape gives the same result as the negative button: with Yes/No it returns 7, like No, and
  // with Ok/Cancel it returns 2, like Cancel.
  const struct {
    QList<FXStandardButton> buttons;
    QString press;  // empty: Esc
    int result;
  } cases[] = {
      {{FXStandardButton::Yes, FXStandardButton::No}, "Yes", 6},
      {{FXStandardButton::Yes, FXStandardButton::No}, "No", 7},
      {{FXStandardButton::Yes, FXStandardButton::No}, "", 7},
      {{FXStandardButton::Ok, FXStandardButton::Cancel}, "OK", 1},
      {{FXStandardButton::Ok, FXStandardButton::Cancel}, "Cancel", 2},
      {{FXStandardButton::Ok, FXStandardButton::Cancel}, "", 2},
      {{FXStandardButton::Ok}, "OK", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.press.toStdString());
    QStringList buttons;
    // The callback records the modal's buttons, so the size check below proves there is exactly
    // one button for each requested standard button.
    orvel::testing::PressInNextModal(c.press, [&](QWidget* modal) { buttons = Buttons(modal); });
    EXPECT_EQ(ButtonDialog("Question", "Go on?", c.buttons), c.result);
    EXPECT_EQ(buttons.size(), c.buttons.size());
  }
}

TEST_F(DialogTest, ButtonDialogBelongsToItsParent) {
  QWidget owner;
  owner.show();
  QWidget* parent = nullptr;
  // Reads the modal's parent widget while it is open, to prove that the passed owner became its
  // parent.
  orvel::testing::PressInNextModal("OK", [&](QWidget* modal) { parent = modal->parentWidget(); });
  ButtonDialog("Title", "Text", {FXStandardButton::Ok}, &owner);
  EXPECT_EQ(parent, &owner);
}

TEST_F(DialogTest, ErrorDialogShowsTitleTextAndOk) {
  QStringList labels, buttons;
  // This starts true, so the final check also fails if the callback never ran.
  bool hasParent = true;
  orvel::testing::PressInNextModal("OK", [&](QWidget* modal) {
    labels = Labels(modal);
    buttons = Buttons(modal);
    hasParent = modal->parentWidget() != nullptr;
  });
  ErrorDialog("Could not save", "Disk full");
  EXPECT_TRUE(labels.contains("Could not save"));
  EXPECT_TRUE(labels.contains("Disk full"));
  EXPECT_EQ(buttons, QStringList{"OK"});
  EXPECT_FALSE(hasParent);
}

TEST_F(DialogTest, InputDialogConfirmedOrCancelled) {
  QString value = "old name";
  // A plain press is not enough here: the edit's text must be changed before OK is clicked, so the
  // callback does both.
  orvel::testing::ActInNextModal([](QWidget* modal) {
    auto* edit = modal->findChild<QLineEdit*>();
    EXPECT_EQ(edit->text(), "old name");
    edit->setText("new name");
    for (auto* button : modal->findChildren<toolkit::FXButton*>())
      if (button->text() == "OK") button->click();
  });
  EXPECT_TRUE(InputDialog("Rename", "New name:", value));
  EXPECT_EQ(value, "new name");

  // After a confirmed rename, a Cancel must return false and leave value at "new name", even
  // though the edit was changed.
  orvel::testing::ActInNextModal([](QWidget* modal) {
    modal->findChild<QLineEdit*>()->setText("thrown away");
    for (auto* button : modal->findChildren<toolkit::FXButton*>())
      if (button->text() == "Cancel") button->click();
  });
  EXPECT_FALSE(InputDialog("Rename", "New name:", value));
  EXPECT_EQ(value, "new name");
}

TEST_F(DialogTest, ShowHelpIsAnOkDialogWithTheTopicText) {
  // With an answer preset, LastAnswered exposes the title and the raw text that ShowHelp asked
  // with; that raw text still holds "&&" and "\r".
  toolkit::FXMessageBox::SetNextAnswer(FXModalResult::Ok);
  ShowHelp(THelpTopic::Locations);
  const auto asked = toolkit::FXMessageBox::LastAnswered();
  ASSERT_TRUE(asked.has_value());
  EXPECT_EQ(asked->title, "Help with locations");
  EXPECT_TRUE(asked->text.startsWith("The following list shows all locations for this rule."));
  EXPECT_TRUE(asked->text.contains("- All-Access, for reading && writing to this location\r"));

  // Shown: carriage returns break lines and "&&" reads as one "&".
  QStringList labels;
  orvel::testing::PressInNextModal("OK", [&](QWidget* modal) { labels = Labels(modal); });
  ShowHelp(THelpTopic::Locations);
  // Exactly one label must hold both lines joined by "\n", which proves the "\r" became a line
  // break and "&&" became "&"; on failure, the labels are printed joined by "|".
  EXPECT_TRUE(labels.filter("- All-Access, for reading & writing to this location\n- Read-Only").size() == 1) << labels.join("|").toStdString();
}

}  // namespace
}  // namespace orvel::windows
