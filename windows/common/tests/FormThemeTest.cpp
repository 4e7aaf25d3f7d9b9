/*
 * Checks what ApplyFormTheme does to a plain form: wheel scrolling in scroll areas, the reset of
 * the scroll position, and colours and fonts by widget kind in each theme. It also checks the
 * Please Wait window's layout and its button. Form builds a shown window around a small scroll
 * area with very large content, and Wheel sends a synthetic wheel event straight to a viewport.
 * The fixture owns an FXThemeManager whose dark mode the colour test switches.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "testsupport/QtPrint.h"
#include "toolkit/FXButton.h"
#include "toolkit/FXThemeManager.h"
#include "windows/common/ClassProcedureContainer.h"
#include "windows/common/FormDataLoading.h"
#include "windows/common/UIUtilities.h"

namespace orvel::windows {
namespace {

using toolkit::FXDarkSetting;

// A form with a tall and wide scroll area, an edit and a list box.
struct Form {
  Form() {
    auto* layout = new QVBoxLayout(&window);
    area = new QScrollArea(&window);
    auto* content = new QWidget;
    // Content of 2000x2000 in a fixed 200x200 area gives both scroll bars a range, so the start
    // value of 100 can move 20 either way.
    content->setFixedSize(2000, 2000);
    area->setWidget(content);
    area->setFixedSize(200, 200);
    edit = new QLineEdit(&window);
    list = new QListWidget(&window);
    layout->addWidget(area);
    layout->addWidget(edit);
    layout->addWidget(list);
    window.show();
  }
  QWidget window;
  QScrollArea* area;
  QLineEdit* edit;
  QListWidget* list;
};

void Wheel(QWidget* viewport, int delta, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  const QPointF at(10, 10);
  // The delta goes in as a vertical angle delta with no pixel delta; the modifiers, such as Shift,
  // travel with the event.
  QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                    Qt::NoScrollPhase, false);
  // sendEvent delivers the event at once, so the scroll values can be read straight after the
  // call.
  QApplication::sendEvent(viewport, &event);
}

class FormThemeTest : public ::testing::Test {
protected:
  toolkit::FXThemeManager theme;
};

TEST_F(FormThemeTest, WheelMovesTwentyPixelsPerStepWhateverTheDelta) {
  Form form;
  ApplyFormTheme(&form.window);
  QScrollBar* vertical = form.area->verticalScrollBar();
  QScrollBar* horizontal = form.area->horizontalScrollBar();
  vertical->setValue(100);
  horizontal->setValue(100);
  // Traced from 100: -120 gives 120, -240 gives 140, +120 gives 120, +240 gives 100, and even +1
  // gives 80, a full step; with Shift, -120 moves the horizontal bar from 100 to 120 and leaves
  // the vertical bar alone.
  const struct {
    int delta;
    Qt::KeyboardModifiers modifiers;
    int vertical, horizontal;
  } steps[] = {
      {-120, Qt::NoModifier, 120, 100},  // towards the user: down
      {-240, Qt::NoModifier, 140, 100},  // a big notch moves as far as a small one
      {+120, Qt::NoModifier, 120, 100},  // away: up
      {+240, Qt::NoModifier, 100, 100},
      {+1, Qt::NoModifier, 80, 100},
      {-120, Qt::ShiftModifier, 80, 120},  // Shift: sideways
      {+120, Qt::ShiftModifier, 80, 100},
  };
  for (const auto& step : steps) {
    Wheel(form.area->viewport(), step.delta, step.modifiers);
    EXPECT_EQ(vertical->value(), step.vertical) << step.delta;
    EXPECT_EQ(horizontal->value(), step.horizontal) << step.delta;
  }
  // A zero delta reports that nothing scrolled and leaves the bar at 80.
  EXPECT_FALSE(TClassProcedureContainer::ScrollBoxScroll(form.area, Qt::NoModifier, 0));
  EXPECT_EQ(vertical->value(), 80);
}

TEST_F(FormThemeTest, ThemePassScrollsBackToTheTopAndAttachesOnce) {
  Form form;
  ApplyFormTheme(&form.window);
  ApplyFormTheme(&form.window);  // a second pass must not double the step
  form.area->verticalScrollBar()->setValue(300);
  Wheel(form.area->viewport(), -120);
  // A move from 300 to 320 is a single step of 20, so two theme passes did not attach the handling
  // twice.
  EXPECT_EQ(form.area->verticalScrollBar()->value(), 320);
  ApplyFormTheme(&form.window);
  // The third pass puts the vertical bar back at 0.
  EXPECT_EQ(form.area->verticalScrollBar()->value(), 0);
}

TEST_F(FormThemeTest, ColoursByKindInBothThemes) {
  Form form;
  form.area->setProperty("tag", 1);
  const struct {
    FXDarkSetting mode;
    QColor interior, foreground, background, listBox;
  } cases[] = {
      // the list box is lighter than the interior with the dark theme, darker with the light one
      {FXDarkSetting::ForceDark, QColor("#2B2B2B"), QColor("#FFFFFF"), QColor("#202020"), QColor("#444444")},
      {FXDarkSetting::ForceLight, QColor("#FBFBFB"), QColor("#1A1B1B"), QColor("#F3F3F3"), QColor("#E2E2E2")},
  };
  // The same form is themed again for each mode, so the second pass has to replace every colour
  // that the first one set.
  for (const auto& c : cases) {
    theme.SetDarkThemeMode(c.mode);
    ApplyFormTheme(&form.window);
    EXPECT_EQ(form.edit->palette().color(QPalette::Base), c.interior);
    EXPECT_EQ(form.edit->palette().color(QPalette::Text), c.foreground);
    // The edit's pixel size follows the theme's window font in both modes.
    EXPECT_EQ(form.edit->font().pixelSize(), theme.WindowFont().pixelSize());
    EXPECT_EQ(form.list->palette().color(QPalette::Base), c.listBox);
    EXPECT_EQ(form.area->viewport()->palette().color(QPalette::Window), c.background);
  }
}

// The window has a fixed title, size, labels and button text. SetupForm shows it without making it
// modal, and only a direct call to Button_BackgroundClick hides it.
TEST_F(FormThemeTest, PleaseWaitWindow) {
  TFormDataLoading form;
  EXPECT_EQ(form.windowTitle(), "Please Wait");
  EXPECT_EQ(form.size(), QSize(484, 226));
  QStringList labels;
  for (QLabel* label : form.findChildren<QLabel*>()) labels << label->text();
  EXPECT_TRUE(labels.contains("Please Wait"));
  EXPECT_TRUE(labels.contains("Writing location to the system disk. Do not close this application."));
  EXPECT_EQ(form.BackgroundButton()->text(), "Background");

  form.SetupForm();
  EXPECT_TRUE(form.isVisible());
  EXPECT_FALSE(form.isModal());
  // The button is not bound: pressing it leaves the window up.
  QTest::mouseClick(form.BackgroundButton(), Qt::LeftButton);
  EXPECT_TRUE(form.isVisible());
  form.Button_BackgroundClick();
  EXPECT_FALSE(form.isVisible());
}

}  // namespace
}  // namespace orvel::windows
