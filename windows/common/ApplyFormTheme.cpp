#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QTextEdit>
#include <QVariant>

#include "toolkit/FXThemeManager.h"
#include "windows/common/ClassProcedureContainer.h"
#include "windows/common/UIUtilities.h"

namespace orvel::windows {

namespace {

void SetColor(QWidget* widget, QPalette::ColorRole role, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(role, color);
  widget->setPalette(palette);
}

// Qt stands in for the original kinds: a widget marked with the property "orvelKind" set to
// "navigation" is the split view's pane, "controlList" a drawn list; "tag" is the form designer's
// number the table tests.
QString Kind(const QWidget* widget) { return widget->property("orvelKind").toString(); }
int Tag(const QWidget* widget) { return widget->property("tag").toInt(); }

}  // namespace

// | kind                          | change                                                        |
// | navigation pane               | colour := interior background                                 |
// | scroll area                   | to the top; tag 1: colour := background; wheel handler        |
// | edits (line, text, spin box)  | colour := interior, text := foreground, the window font       |
// | control list                  | background when tag is not 0, else interior background        |
// | busy indicator                | white with the dark theme, black otherwise                    |
// | list box                      | interior background lighter (dark) or darker (light) by 25    |
void ApplyFormTheme(QWidget* form) {
  const toolkit::FXThemeManager* theme = toolkit::FXThemeManager::Instance();
  if (!form || !theme) return;
  const toolkit::FXCompleteColorSet& colors = theme->SystemColor();
  const bool dark = theme->DarkTheme();
  for (QWidget* widget : form->findChildren<QWidget*>()) {
    const QString kind = Kind(widget);
    if (kind == "navigation") {
      widget->setAutoFillBackground(true);
      SetColor(widget, QPalette::Window, colors.BackGroundInterior);
    } else if (kind == "controlList") {
      widget->setAutoFillBackground(true);
      SetColor(widget, QPalette::Window, Tag(widget) != 0 ? colors.BackGround : colors.BackGroundInterior);
    } else if (kind == "activityIndicator") {
      SetColor(widget, QPalette::WindowText, dark ? QColor(255, 255, 255) : QColor(0, 0, 0));
    } else if (auto* list = qobject_cast<QListView*>(widget)) {
      SetColor(list, QPalette::Base, ListBoxColor(colors.BackGroundInterior, dark));
      SetColor(list, QPalette::Text, colors.ForeGround);
    } else if (qobject_cast<QLineEdit*>(widget) || qobject_cast<QAbstractSpinBox*>(widget) ||
               qobject_cast<QTextEdit*>(widget) || qobject_cast<QPlainTextEdit*>(widget)) {
      QPalette palette = widget->palette();
      palette.setColor(QPalette::Base, colors.BackGroundInterior);
      palette.setColor(QPalette::Text, colors.ForeGround);
      widget->setPalette(palette);
      widget->setFont(theme->WindowFont());
    } else if (auto* area = qobject_cast<QAbstractScrollArea*>(widget)) {
      area->verticalScrollBar()->setValue(0);
      if (Tag(area) == 1) SetColor(area->viewport(), QPalette::Window, colors.BackGround);
      ClassProcedures().Attach(area);
    }
  }
}

}  // namespace orvel::windows
