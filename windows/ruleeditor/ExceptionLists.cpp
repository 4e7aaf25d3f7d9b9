/*
 * Builds three grid columns, one for each `TList` value, each with a caption, icon-only add and
 * remove buttons, and a multi-selection list. The buttons reach `AddException` and
 * `RemoveSelected` through lambdas that each capture their own list value. Each list widget's
 * Delete key release is routed through `eventFilter` to `RemoveSelected`. `SetValues` and `Values`
 * convert between string vectors and list rows in row order. `Changed` is emitted only when the
 * user adds or removes an entry, never by `SetValues`.
 */
#include "windows/ruleeditor/ExceptionLists.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include "toolkit/FXButton.h"
#include "windows/common/UIUtilities.h"

namespace orvel::windows {

using toolkit::FXButton;
using toolkit::FXButtonStyle;
using toolkit::Glyph;

TExceptionLists::TExceptionLists(const QString& heading, QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  heading_ = new QLabel(heading, this);
  heading_->setProperty("orvelHeading", true);
  column->addWidget(heading_);
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(16);
  grid->setVerticalSpacing(6);
  // The caption order matches the enum values Files=0, Folders=1 and Extensions=2, so the loop
  // index can double as the `TList`.
  const char* captions[] = {"Files Names", "Folder Names", "File Extensions"};
  for (int list = 0; list < 3; ++list) {
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(captions[list], this), 1);
    add_[list] = new FXButton({}, Glyph::AddTo, FXButtonStyle::Flat, this);
    add_[list]->setToolTip("Add");
    remove_[list] = new FXButton({}, Glyph::RemoveFrom, FXButtonStyle::Flat, this);
    remove_[list]->setToolTip("Remove");
    top->addWidget(add_[list]);
    top->addWidget(remove_[list]);
    grid->addLayout(top, 0, list);
    lists_[list] = new QListWidget(this);
    // Extended selection lets `RemoveSelected` delete several entries in one call.
    lists_[list]->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lists_[list]->installEventFilter(this);
    grid->addWidget(lists_[list], 1, list);
    // The list is captured by value, so each pair of buttons stays tied to its own column.
    const auto which = static_cast<TList>(list);
    connect(add_[list], &FXButton::clicked, this, [this, which] { AddException(which); });
    connect(remove_[list], &FXButton::clicked, this, [this, which] { RemoveSelected(which); });
  }
  column->addLayout(grid, 1);
  column->addWidget(new QLabel("For file names and folder names you may also use * or *.*", this));
}

// Replaces the list's whole content as given, with no normalising, no duplicate check and no
// `Changed` signal.
void TExceptionLists::SetValues(TList list, const std::vector<std::string>& values) {
  lists_[list]->clear();
  for (const auto& value : values) lists_[list]->addItem(QString::fromStdString(value));
}

// Returns the rows top to bottom, converted with `toStdString` (UTF-8).
std::vector<std::string> TExceptionLists::Values(TList list) const {
  std::vector<std::string> values;
  for (int row = 0; row < lists_[list]->count(); ++row) values.push_back(lists_[list]->item(row)->text().toStdString());
  return values;
}

// Removes at most one leading "*". For example, "*.txt" becomes ".txt", "txt" becomes ".txt",
// ".txt" stays the same, and "*" becomes ".".
QString TExceptionLists::NormalizeExtension(QString value) {
  if (value.startsWith('*')) value.remove(0, 1);
  if (!value.startsWith('.')) value.prepend('.');
  return value;
}

void TExceptionLists::AddException(TList list) {
  QString value;
  // Returns on cancel or on empty input; the empty check runs before normalising, so an empty
  // entry never turns into ".".
  if (!InputDialog("Enter new value", "Please enter a new value", value) || value.isEmpty()) return;
  // The extension is normalised before the duplicate check, so "*.TXT" matches an existing ".txt".
  if (list == Extensions) value = NormalizeExtension(value);
  // A case-insensitive duplicate ends the call silently, without adding a row or emitting
  // `Changed`.
  for (int row = 0; row < lists_[list]->count(); ++row)
    if (lists_[list]->item(row)->text().compare(value, Qt::CaseInsensitive) == 0) return;
  lists_[list]->addItem(value);
  emit Changed();
}

void TExceptionLists::RemoveSelected(TList list) {
  const QList<QListWidgetItem*> selected = lists_[list]->selectedItems();
  if (selected.isEmpty()) return;
  // Deleting a `QListWidgetItem` removes it from its list widget, so no separate take call is
  // needed.
  qDeleteAll(selected);
  emit Changed();
}

bool TExceptionLists::eventFilter(QObject* watched, QEvent* event) {
  // Acts on key release, and only for the list that received the key, so only that list's
  // selection is removed.
  if (event->type() == QEvent::KeyRelease && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    for (int list = 0; list < 3; ++list)
      if (watched == lists_[list]) RemoveSelected(static_cast<TList>(list));
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace orvel::windows
