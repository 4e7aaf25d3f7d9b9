/*
 * Shows a read-only summary of a rule on the wizard's last page. The constructor builds one
 * mouse-selectable label per line plus a grid of three connection rows, and Fill rewrites all
 * their texts from a rule and a ready-made next-sync string. NextSyncText makes that string from a
 * millisecond offset, formatting the time of day with the user's locale.
 */
#include "windows/wizard/WizardOverviewStep.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <ctime>
#include <iomanip>
#include <locale>
#include <sstream>

#include "engine/model/SyncItem.h"
#include "toolkit/FXGlyphLabel.h"
#include "util/Text.h"

namespace orvel::windows {

using toolkit::Glyph;

namespace {

// Makes a selectable label and appends it to the layout; its text is set later by Fill.
QLabel* Line(QWidget* parent, QLayout* layout) {
  auto* label = new QLabel(parent);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(label);
  return label;
}

// The time of day in the user's long time format ("%X" of the user's locale).
QString LongTime(std::time_t when) {
  // localtime_r converts to the local time zone into a tm owned by the caller.
  std::tm local{};
  localtime_r(&when, &local);
  std::ostringstream text;
  try {
    // The empty name selects the locale from the user's environment, so %X follows the user's time
    // format.
    text.imbue(std::locale(""));
  } catch (const std::runtime_error&) {
    // An unknown locale name in the environment: the classic form.
  }
  text << std::put_time(&local, "%X");
  return QString::fromStdString(text.str());
}

// True when any location has the given kind; a rule with no locations gives false.
bool HasKind(const TSyncItem& rule, TFolderType type) {
  return std::any_of(rule.Locations.begin(), rule.Locations.end(),
                     [type](const TSyncFolder& location) { return location.FolderType == type; });
}

}  // namespace

TWizardOverviewStep::TWizardOverviewStep(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  auto* heading = new QLabel("Overview", this);
  heading->setProperty("orvelHeading", true);
  column->addWidget(heading);
  column->addSpacing(4);
  name_ = Line(this, column);
  description_ = Line(this, column);
  description_->setWordWrap(true);
  count_ = Line(this, column);
  column->addSpacing(6);
  column->addWidget(new QLabel("Connections:", this));
  auto* connections = new QGridLayout;
  connections->setContentsMargins(12, 0, 0, 0);
  connections->setHorizontalSpacing(10);
  const Glyph pictures[] = {Glyph::SyncFolder, Glyph::Globe, Glyph::Location};
  // Pointers to the label members, so the loop assigns them; the row order must match pictures and
  // the texts Fill writes.
  QLabel** lines[] = {&local_, &ftp_, &network_};
  for (int row = 0; row < 3; ++row) {
    auto* picture = new toolkit::FXGlyphLabel(pictures[row], 20, this);
    picture->setFixedSize(28, 28);
    connections->addWidget(picture, row, 0);
    *lines[row] = new QLabel(this);
    connections->addWidget(*lines[row], row, 1);
  }
  connections->setColumnStretch(1, 1);
  column->addLayout(connections);
  column->addSpacing(6);
  next_ = Line(this, column);
  column->addStretch(1);
}

QString TWizardOverviewStep::NextSyncText(bool manual, int milliseconds) {
  if (manual) return "Never";
  // At 14:00:00 local time with 5000 ms this gives "Today, at 14:00:05" in the user's format;
  // to_time_t drops any fraction of a second.
  const auto now = std::chrono::system_clock::now() + std::chrono::milliseconds(milliseconds);
  return "Today, at " + LongTime(std::chrono::system_clock::to_time_t(now));
}

void TWizardOverviewStep::Fill(const TSyncItem& rule, const QString& nextSync) {
  QString description = QString::fromStdString(rule.Description);
  // Line breaks are removed without a space so the description fits one line: "first line", a
  // newline and "second line" become "first linesecond line".
  description.remove('\r');
  description.remove('\n');
  name_->setText("Name: " + QString::fromStdString(rule.Name));
  description_->setText("Description: " + description);
  count_->setText("Total locations: " + QString::number(rule.LocationCount()));
  local_->setText("Local: " + QString::fromStdString(BoolToYesNo(HasKind(rule, TFolderType::Directory))));
  ftp_->setText("FTP: " + QString::fromStdString(BoolToYesNo(HasKind(rule, TFolderType::FTP))));
  network_->setText("Network: " + QString::fromStdString(BoolToYesNo(HasKind(rule, TFolderType::Network))));
  next_->setText("Next sync: " + nextSync);
}

}  // namespace orvel::windows
