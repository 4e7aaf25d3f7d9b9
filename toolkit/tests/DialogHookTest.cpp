/*
 * Checks the test hooks of the message, input and file dialogs. An answer set in advance is
 * returned by the next matching call without opening a window, and is then used up. With no answer
 * pending, the real window opens and the modal driver presses one of its buttons.
 */
#include <gtest/gtest.h>

#include "testsupport/QtPrint.h"

#include <QApplication>
#include <QLineEdit>

#include "testsupport/ModalDriver.h"
#include "toolkit/FXFileDialog.h"
#include "toolkit/FXInputBox.h"
#include "toolkit/FXMessageBox.h"

namespace orvel::toolkit {
namespace {

TEST(MessageBoxHook, AnswersTheNextDialogOnceWithoutAWindow) {
  FXMessageBox::SetNextAnswer(FXModalResult::No);
  bool windowOpened = false;
  // The hooked answer comes back without a window. The title and text are still recorded for
  // LastAnswered.
  EXPECT_EQ(FXMessageBox::Show(nullptr, FXMessageIcon::Warning, "Delete rule", "Really?",
                               {FXStandardButton::Yes, FXStandardButton::No}),
            FXModalResult::No);
  EXPECT_FALSE(FXMessageBox::HasNextAnswer());
  EXPECT_EQ(FXMessageBox::LastAnswered()->title, "Delete rule");
  EXPECT_EQ(FXMessageBox::LastAnswered()->text, "Really?");

  // Used up: the next call shows the real window.
  orvel::testing::PressInNextModal("Yes", [&](QWidget*) { windowOpened = true; });
  // The answer is used up, so Show opens a window this time, and the driver answers it with Yes.
  EXPECT_EQ(FXMessageBox::Show(nullptr, FXMessageIcon::None, "Again", "Sure?", {FXStandardButton::Yes, FXStandardButton::No}),
            FXModalResult::Yes);
  EXPECT_TRUE(windowOpened);
}

TEST(MessageBoxHook, ClearedAnswerIsNotUsed) {
  FXMessageBox::SetNextAnswer(FXModalResult::Ok);
  // Clearing drops the pending Ok, so the real window opens and returns the Cancel the driver
  // presses.
  FXMessageBox::ClearNextAnswer();
  orvel::testing::PressInNextModal("Cancel");
  EXPECT_EQ(FXMessageBox::Show(nullptr, FXMessageIcon::None, "T", "X", {FXStandardButton::Ok, FXStandardButton::Cancel}),
            FXModalResult::Cancel);
}

TEST(InputBoxHook, AnswerOrCancelWithoutAWindow) {
  FXInputBox::SetNextAnswer(QString("typed"));
  EXPECT_EQ(FXInputBox::Ask(nullptr, "Name", "Enter a name", "old"), QString("typed"));
  // std::nullopt is itself a valid answer, the way a cancelled box reads, and it uses up the hook
  // just like a text.
  FXInputBox::SetNextAnswer(std::nullopt);
  EXPECT_EQ(FXInputBox::Ask(nullptr, "Name", "Enter a name", "old"), std::nullopt);
  EXPECT_FALSE(FXInputBox::HasNextAnswer());
}

TEST(FileDialogHook, AnswersTheNextMatchingCall) {
  // Directory and file name are held apart, so each getter takes only the answer set for its own
  // kind.
  FXFileDialog::SetNextDirectory("/srv/share");
  FXFileDialog::SetNextFileName("/srv/share/a.txt");
  EXPECT_EQ(FXFileDialog::GetExistingDirectory(nullptr, "Pick", "/"), "/srv/share");
  EXPECT_EQ(FXFileDialog::GetOpenFileName(nullptr, "Pick", "/", "*"), "/srv/share/a.txt");
  // An empty file name is an answer too, returned by the save dialog as by the open one.
  FXFileDialog::SetNextFileName("");
  EXPECT_EQ(FXFileDialog::GetSaveFileName(nullptr, "Save", "/", "*"), "");
  // Drops anything left over, so that later tests see real dialogs.
  FXFileDialog::ClearNextAnswers();
}

}  // namespace
}  // namespace orvel::toolkit
