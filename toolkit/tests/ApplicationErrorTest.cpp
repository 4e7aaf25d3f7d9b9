#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <memory>
#include <stdexcept>

#include "testsupport/ModalDriver.h"
#include "testsupport/QtPrint.h"
#include "testsupport/QtTestApplication.h"
#include "toolkit/FXApplication.h"
#include "toolkit/FXButton.h"
#include "toolkit/FXMessageBox.h"
#include "toolkit/FXThemeManager.h"

namespace orvel::toolkit {
namespace {

const bool registered = orvel::testing::UseApplication(
    [](int& argc, char** argv) -> std::unique_ptr<QApplication> { return std::make_unique<FXApplication>(argc, argv); });

const QString kHaltQuestion = "Are you sure you want to halt the application? Data may be lost or corrupted.";

struct SeenDialog {
  QString windowTitle;
  QStringList labels;
  QStringList buttons;
};

SeenDialog Inspect(QWidget* modal) {
  SeenDialog seen;
  seen.windowTitle = modal->windowTitle();
  for (QLabel* label : modal->findChildren<QLabel*>()) seen.labels << label->text();
  for (FXButton* button : modal->findChildren<FXButton*>()) seen.buttons << button->text();
  return seen;
}

// An event handler that fails, as any window's could. (A failure thrown through Qt's own
// frames, a button's click handling say, reaches the dialog the same way; Qt's frames are built
// without unwinding support and then leak what they hold, which the leak checker would report.)
class Failing : public QObject {
public:
  bool event(QEvent* event) override {
    if (event->type() == QEvent::User) throw std::runtime_error("The disk is on fire");
    return QObject::event(event);
  }
};

class ApplicationErrorTest : public ::testing::Test {
protected:
  void SetUp() override {
    FXMessageBox::ClearNextAnswer();
    QGuiApplication::clipboard()->setText("before");
    theme = std::make_unique<FXThemeManager>();
  }
  void TearDown() override { FXMessageBox::ClearNextAnswer(); }

  // Delivers the failing event inside an event loop of its own; returns how that loop ended:
  // 0 when the application was halted, 42 when the program went on.
  int FailInLoop() {
    QEventLoop loop;
    QCoreApplication::postEvent(&failing, new QEvent(QEvent::User));
    QTimer::singleShot(0, &loop, [&loop] { loop.exit(42); });
    return loop.exec();
  }

  std::unique_ptr<FXThemeManager> theme;
  Failing failing;
};

TEST_F(ApplicationErrorTest, CopyPutsTheErrorOnTheClipboard) {
  SeenDialog seen;
  orvel::testing::PressInNextModal("Copy", [&](QWidget* modal) { seen = Inspect(modal); });
  EXPECT_EQ(FailInLoop(), 42);
  EXPECT_EQ(seen.windowTitle, "Application error");
  EXPECT_TRUE(seen.labels.contains("Application error"));
  EXPECT_TRUE(seen.labels.contains("The disk is on fire"));
  EXPECT_EQ(seen.buttons, (QStringList{"Close", "Copy", "Halt"}));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "The disk is on fire");
}

TEST_F(ApplicationErrorTest, CloseChangesNothing) {
  orvel::testing::PressInNextModal("Close");
  EXPECT_EQ(FailInLoop(), 42);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
  // The program goes on: the next error is shown again.
  SeenDialog seen;
  orvel::testing::PressInNextModal("Close", [&](QWidget* modal) { seen = Inspect(modal); });
  EXPECT_EQ(FailInLoop(), 42);
  EXPECT_EQ(seen.windowTitle, "Application error");
}

TEST_F(ApplicationErrorTest, HaltAsksAndNoGoesOn) {
  orvel::testing::PressInNextModal("Halt", [](QWidget*) { FXMessageBox::SetNextAnswer(FXModalResult::No); });
  EXPECT_EQ(FailInLoop(), 42);
  const auto asked = FXMessageBox::LastAnswered();
  ASSERT_TRUE(asked.has_value());
  EXPECT_EQ(asked->title, "Are you sure?");
  EXPECT_EQ(asked->text, kHaltQuestion);
}

TEST_F(ApplicationErrorTest, HaltWithYesEndsTheEventLoops) {
  // The real question window this time, answered with its Yes button.
  SeenDialog question;
  orvel::testing::PressInNextModal("Halt", [&](QWidget*) {
    orvel::testing::PressInNextModal("Yes", [&](QWidget* modal) { question = Inspect(modal); });
  });
  EXPECT_EQ(FailInLoop(), 0);
  // Halting leaves every later event loop ending at once until the main loop starts again.
  QTimer::singleShot(0, qApp, &QCoreApplication::quit);
  QCoreApplication::exec();
  EXPECT_TRUE(question.labels.contains(kHaltQuestion));
  EXPECT_EQ(question.buttons, (QStringList{"Yes", "No"}));
}

TEST_F(ApplicationErrorTest, WithoutHaltOnlyCloseAndCopy) {
  theme->SetExceptionDisplayHalt(false);
  SeenDialog seen;
  orvel::testing::PressInNextModal("Close", [&](QWidget* modal) { seen = Inspect(modal); });
  FailInLoop();
  EXPECT_EQ(seen.buttons, (QStringList{"Close", "Copy"}));
}

TEST_F(ApplicationErrorTest, HookAnswersTheErrorDialogToo) {
  FXMessageBox::SetNextAnswer(1);  // the position of "Copy"
  EXPECT_EQ(FailInLoop(), 42);
  EXPECT_EQ(FXMessageBox::LastAnswered()->title, "Application error");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "The disk is on fire");
}

}  // namespace
}  // namespace orvel::toolkit
