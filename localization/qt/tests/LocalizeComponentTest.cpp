/*
 * Tests LocalizeComponent on real Qt widgets against a German page built in memory. The whole
 * suite shares one QApplication on the offscreen platform. Each test gets a fresh manager whose
 * reader holds a ZIP with the single entry de/mainui.locbin. The tests check which properties
 * change, how far the walk reaches, and that texts without a marker are left alone.
 */
#include "localization/qt/LocalizeComponent.h"

#include "localization/LanguageManager.h"
#include "localization/LanguageManagerZipReader.h"
#include "localization/Locbin.h"
#include "localization/tests/TestArchive.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace orvel {
namespace {

class LocalizeComponentTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // Set before the QApplication is built, since the platform is chosen then. This lets widgets
    // run without a display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Static because QApplication keeps using argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "orvel_localization_qt_tests";
    static char* argv[] = {name, nullptr};
    // Created only if no application exists yet. Otherwise app_ stays null, and the delete in
    // TearDownTestSuite does nothing.
    if (!QApplication::instance()) app_ = new QApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    delete app_;
    app_ = nullptr;
  }

  void SetUp() override {
    const TLanguagePage texts = {
        {"caption", "Deinstallation von %s"},
        {"btn_next", "Weiter"},
        {"remove_settings_data", "Programmeinstellungen und -daten entfernen"},
        {"processes_killall", "Alle beenden"},
        {"tip", "Hinweis"},
    };
    // The texts above become the German mainui page through WriteLocbin, so the manager reads them
    // as real file bytes.
    manager_.SetReader(std::make_shared<TLanguageManagerZipReader>(testing::MakeZip({{"de/mainui.locbin", WriteLocbin(texts)}})));
  }

  static inline QApplication* app_ = nullptr;
  TLanguageManager manager_{TLanguageISO639::ISO_de};
};

TEST_F(LocalizeComponentTest, ReplacesMarkersThroughoutAWidgetTree) {
  QWidget window;
  window.setWindowTitle("[[mainui@caption]]");
  auto* layout = new QVBoxLayout(&window);
  auto* page = new QWidget(&window);
  layout->addWidget(page);
  auto* pageLayout = new QVBoxLayout(page);
  auto* next = new QPushButton("[[mainui@btn_next]]", page);
  next->setToolTip("[[mainui@tip]]");
  auto* option = new QCheckBox("[[mainui@remove_settings_data]]", page);
  auto* plain = new QLabel("Orvel Sync", page);
  auto* inside = new QLabel("Press [[mainui@btn_next]] now", page);
  auto* missing = new QLabel("[[mainui@no_such_key]]", page);
  for (QWidget* w : {static_cast<QWidget*>(next), static_cast<QWidget*>(option), static_cast<QWidget*>(plain),
                     static_cast<QWidget*>(inside), static_cast<QWidget*>(missing)}) {
    pageLayout->addWidget(w);
  }
  // The action is no widget and sits in no layout. It is reached because the walk follows QObject
  // children.
  auto* action = new QAction("[[mainui@processes_killall]]", &window);
  window.show();

  LocalizeComponent(&window, manager_, LocalizeChildren);

  EXPECT_EQ(window.windowTitle(), "Deinstallation von %s");
  EXPECT_EQ(next->text(), "Weiter");
  EXPECT_EQ(next->toolTip(), "Hinweis");
  EXPECT_EQ(option->text(), QString::fromUtf8("Programmeinstellungen und -daten entfernen"));
  EXPECT_EQ(action->text(), "Alle beenden");
  EXPECT_EQ(plain->text(), "Orvel Sync");
  // Only a text that is exactly one marker is replaced, so a marker inside a sentence stays as it
  // is.
  EXPECT_EQ(inside->text(), "Press [[mainui@btn_next]] now");
  // A missing key shows its marker, so the gap is visible rather than blank.
  EXPECT_EQ(missing->text(), "[[mainui@no_such_key]]");
}

TEST_F(LocalizeComponentTest, WithoutTheChildrenBitOnlyTheComponentItselfChanges) {
  QWidget window;
  window.setWindowTitle("[[mainui@caption]]");
  auto* button = new QPushButton("[[mainui@btn_next]]", &window);

  // With options 0 the button, a child of the window, is skipped.
  LocalizeComponent(&window, manager_, 0);

  EXPECT_EQ(window.windowTitle(), "Deinstallation von %s");
  EXPECT_EQ(button->text(), "[[mainui@btn_next]]");

  LocalizeComponent(button, manager_, 0);
  EXPECT_EQ(button->text(), "Weiter");
}

TEST_F(LocalizeComponentTest, TextBeyondAsciiSurvivesTheRoundTrip) {
  QLabel label(QString::fromUtf8("日本語 — Română"));
  label.setToolTip("[[mainui@tip]]");
  // The label text holds no marker, so ParseStrInplace reports no change and the text is never
  // written back. Only the tool tip is replaced.
  LocalizeComponent(&label, manager_, LocalizeChildren);
  EXPECT_EQ(label.text(), QString::fromUtf8("日本語 — Română"));
  EXPECT_EQ(label.toolTip(), "Hinweis");
}

}  // namespace
}  // namespace orvel
