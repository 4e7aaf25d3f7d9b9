/*
 * Builds a two-column options panel. The left column holds four check boxes and a retry spin box,
 * plus a "Danger Zone" label and a clear-cache button when `dangerZone` is set. The right column
 * is a panel whose text label shows the description of the described control the mouse entered
 * last. `Describe` stores one text per control in `texts_` and installs this widget as that
 * control's event filter, and `eventFilter` copies the text into `information_` on each Enter
 * event. Nothing resets the text on Leave, so it stays until another described control is entered.
 */
#include "windows/ruleeditor/ConfigurationOptions.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

#include "toolkit/FXButton.h"
#include "toolkit/FXPanel.h"
#include "toolkit/FXThemeManager.h"

namespace orvel::windows {

using toolkit::FXButton;
using toolkit::FXButtonStyle;
using toolkit::Glyph;

namespace {
// Colour that `UpdateTheme` gives the danger label's text and the clear-cache button's text.
const QColor kDanger(0xE8, 0x11, 0x23);
}

// `dangerZone` decides whether `danger_` and `clearCache_` are created; without it both stay null,
// and the `Describe` call and `UpdateTheme` below test for that before using them.
TConfigurationOptions::TConfigurationOptions(const QString& heading, bool dangerZone, QWidget* parent)
    : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(20);
  auto* column = new QVBoxLayout;
  column->setSpacing(8);
  heading_ = new QLabel(heading, this);
  heading_->setProperty("orvelHeading", true);
  column->addWidget(heading_);
  column->addSpacing(4);
  continue_ = new QCheckBox("Continue syncing even when not all locations are avalabile", this);
  clearIndex_ = new QCheckBox("Delete index for unavalabile items", this);
  confirm_ = new QCheckBox("Require Confirmation when time triggered", this);
  disableDelete_ = new QCheckBox("Disable File/Folder Deletion", this);
  column->addWidget(continue_);
  auto* indented = new QHBoxLayout;
  // A 26-pixel left margin places the clear-index box indented under the "continue syncing" box.
  indented->setContentsMargins(26, 0, 0, 0);
  indented->addWidget(clearIndex_);
  column->addLayout(indented);
  column->addWidget(confirm_);
  column->addWidget(disableDelete_);
  auto* retriesRow = new QHBoxLayout;
  retriesLabel_ = new QLabel("Maxiumum retries on fail:", this);
  retries_ = new QSpinBox(this);
  // QSpinBox clamps any later `setValue` to 0..50, so a loaded retry count of 80 shows as 50.
  retries_->setRange(0, 50);
  retries_->setValue(10);
  retries_->setMinimumWidth(90);
  retriesRow->addWidget(retriesLabel_);
  retriesRow->addWidget(retries_);
  retriesRow->addStretch(1);
  column->addSpacing(6);
  column->addLayout(retriesRow);
  // This stretch sits before the danger zone, so any spare height goes above it and the danger
  // zone ends up at the bottom of the column.
  column->addStretch(1);
  if (dangerZone) {
    danger_ = new QLabel("Danger Zone", this);
    column->addWidget(danger_);
    clearCache_ = new FXButton("Clear cached index", Glyph::Delete, FXButtonStyle::Normal, this);
    auto* dangerRow = new QHBoxLayout;
    dangerRow->addWidget(clearCache_);
    dangerRow->addStretch(1);
    column->addLayout(dangerRow);
  }
  // The stretch factors 3 here and 2 for the panel split spare width 3:2; for example, 500 extra
  // pixels give 300 to the options and 200 to the panel, within the panel's 210-pixel minimum.
  row->addLayout(column, 3);

  auto* panel = new toolkit::FXPanel(this);
  auto* info = new QVBoxLayout(panel);
  info->setContentsMargins(16, 14, 16, 14);
  informationTitle_ = new QLabel("More Information", panel);
  information_ = new QLabel(InitialInformation(), panel);
  information_->setWordWrap(true);
  information_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  info->addWidget(informationTitle_);
  info->addSpacing(6);
  info->addWidget(information_, 1);
  panel->setMinimumWidth(210);
  row->addWidget(panel, 2);

  // The label and the spin box get the same text, so hovering either one shows it.
  Describe(retriesLabel_, "The maximum count of allowed retries");
  Describe(retries_, "The maximum count of allowed retries");
  Describe(confirm_, "When a rule is triggered by a specific time trigger, require sync confirmation from the user before "
                     "syncing");
  Describe(continue_, "If a location such as a FTP server is disconnected the online locations will stil be synced");
  Describe(disableDelete_, "Don't allow file deletion for any location");
  Describe(clearIndex_, "Items that cannot be synced will have their file and directory tree cleared, so any deleted "
                        "files will be ignored");
  // Without the danger zone `clearCache_` is null, and `Describe` would dereference it when
  // installing the filter.
  if (clearCache_)
    Describe(clearCache_, "Clear the cached file and folder index for all the locations. This index is used to track "
                          "which files were deleted since the last syncronisation.");
  // Applies the theme fonts and colours once at construction; callers can repeat the call when the
  // theme changes.
  UpdateTheme();
}

// `QMap::insert` replaces the text of a control that was already described; the filter installed
// here is what routes the control's Enter events to `eventFilter`.
void TConfigurationOptions::Describe(QWidget* control, const QString& text) {
  texts_.insert(control, text);
  control->installEventFilter(this);
}

// Only Enter events are handled. `qobject_cast` gives null for a non-widget, and null is never a
// key in `texts_`. The base result is returned, so the event still reaches the control.
bool TConfigurationOptions::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Enter) {
    auto* control = qobject_cast<QWidget*>(watched);
    if (texts_.contains(control)) information_->setText(texts_.value(control));
  }
  return QWidget::eventFilter(watched, event);
}

// Returns without any change when no theme manager instance exists.
void TConfigurationOptions::UpdateTheme() {
  const toolkit::FXThemeManager* theme = toolkit::FXThemeManager::Instance();
  if (!theme) return;
  QFont title = theme->WindowFont(2);
  title.setBold(true);
  informationTitle_->setFont(title);
  // `clearCache_` is created together with `danger_`, so it is non-null whenever this branch runs.
  if (danger_) {
    danger_->setFont(title);
    QPalette red = danger_->palette();
    red.setColor(QPalette::WindowText, kDanger);
    danger_->setPalette(red);
    QPalette button = clearCache_->palette();
    button.setColor(QPalette::ButtonText, kDanger);
    button.setColor(QPalette::WindowText, kDanger);
    clearCache_->setPalette(button);
  }
}

}  // namespace orvel::windows
