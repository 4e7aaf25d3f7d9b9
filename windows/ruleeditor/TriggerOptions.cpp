/*
 * Builds the trigger controls in one column: a heading, one radio button per schedule in a button
 * group, and an indented repeat row with a count box and a second group of unit radio buttons.
 * Each button's id in its group is its enum's ordinal, so the getters and SetValues convert
 * between buttons and enum values through Ordinal and EnumFromOrdinal. The three connections emit
 * Changed for user edits, and the shared loading_ flag silences them while SetValues writes the
 * controls. SyncRepeatGroup keeps the repeat row visible only while the repeat schedule is
 * checked, and it runs after every schedule change.
 */
#include "windows/ruleeditor/TriggerOptions.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace orvel::windows {

TTriggerOptions::TTriggerOptions(const QString& heading, const QString& repeatChoice, QWidget* parent)
    : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  heading_ = new QLabel(heading, this);
  heading_->setProperty("orvelHeading", true);
  column->addWidget(heading_);
  column->addSpacing(4);

  schedules_ = new QButtonGroup(this);
  // The null caption marks the entry whose text comes from the repeatChoice argument, so each
  // caller names that button itself; the editor's is "Repeat every...", as the test shows.
  const std::pair<const char*, TSyncTime> schedules[] = {{"Daily", TSyncTime::Daily},
                                                          {"Weekly", TSyncTime::Weekly},
                                                          {"Monthly", TSyncTime::Monthly},
                                                          {"Manually", TSyncTime::Manual},
                                                          {nullptr, TSyncTime::RepeatEvery}};
  for (const auto& [caption, schedule] : schedules) {
    auto* button = new QRadioButton(caption ? QString(caption) : repeatChoice, this);
    schedules_->addButton(button, Ordinal(schedule));
    column->addWidget(button);
  }

  repeatGroup_ = new QWidget(this);
  auto* repeat = new QHBoxLayout(repeatGroup_);
  // The 26 px left margin indents the repeat row under the schedule buttons.
  repeat->setContentsMargins(26, 6, 0, 0);
  repeat->setSpacing(10);
  repeat->addWidget(new QLabel("Repeat every", repeatGroup_));
  count_ = new QSpinBox(repeatGroup_);
  count_->setRange(1, 500);
  count_->setValue(1);
  count_->setMinimumWidth(90);
  repeat->addWidget(count_);
  units_ = new QButtonGroup(this);
  const std::pair<const char*, TRepeatEvery> units[] = {{"Minutes", TRepeatEvery::Minutes},
                                                         {"Hours", TRepeatEvery::Hours},
                                                         {"Days", TRepeatEvery::Days},
                                                         {"Weeks", TRepeatEvery::Weeks},
                                                         {"Months", TRepeatEvery::Months}};
  for (const auto& [caption, unit] : units) {
    auto* button = new QRadioButton(caption, repeatGroup_);
    units_->addButton(button, Ordinal(unit));
    repeat->addWidget(button);
  }
  repeat->addStretch(1);
  // Days is checked from the start, so Unit() has a checked button to read before any SetValues.
  units_->button(Ordinal(TRepeatEvery::Days))->setChecked(true);
  column->addWidget(repeatGroup_);
  column->addStretch(1);

  // idToggled fires for the button losing its check as well as for the one gaining it; returning
  // on the former makes one schedule change report Changed once.
  connect(schedules_, &QButtonGroup::idToggled, this, [this](int, bool checked) {
    if (!checked) return;
    SyncRepeatGroup();
    if (!loading_) emit Changed();
  });
  // idClicked fires for clicks but not for setChecked, so SetValues would not trigger it even
  // without the loading_ check.
  connect(units_, &QButtonGroup::idClicked, this, [this](int) {
    if (!loading_) emit Changed();
  });
  // valueChanged also fires for setValue, which is why the loading_ check matters here.
  connect(count_, &QSpinBox::valueChanged, this, [this](int) {
    if (!loading_) emit Changed();
  });
  // No schedule is checked yet, so checkedId is -1 and the repeat row starts hidden.
  SyncRepeatGroup();
}

void TTriggerOptions::SetValues(TSyncTime schedule, TRepeatEvery unit, int count) {
  // Unit and count are set before the schedule, so when the schedule toggle runs SyncRepeatGroup
  // the row already holds the new values.
  loading_ = true;
  units_->button(Ordinal(unit))->setChecked(true);
  count_->setValue(count);
  schedules_->button(Ordinal(schedule))->setChecked(true);
  loading_ = false;
  // Needed because choosing the schedule that is already checked toggles nothing, so the handler
  // does not run.
  SyncRepeatGroup();
}

TSyncTime TTriggerOptions::Schedule() const {
  // Manual is passed as the fallback for an id with no matching enum value, such as -1 when
  // nothing is checked.
  return EnumFromOrdinal(schedules_->checkedId(), TSyncTime::Manual);
}

TRepeatEvery TTriggerOptions::Unit() const { return EnumFromOrdinal(units_->checkedId(), TRepeatEvery::Days); }

int TTriggerOptions::Count() const { return count_->value(); }

QRadioButton* TTriggerOptions::ScheduleButton(TSyncTime schedule) const {
  // Every button in both groups was created as a QRadioButton, which the static_cast relies on.
  return static_cast<QRadioButton*>(schedules_->button(Ordinal(schedule)));
}

QRadioButton* TTriggerOptions::UnitButton(TRepeatEvery unit) const {
  return static_cast<QRadioButton*>(units_->button(Ordinal(unit)));
}

void TTriggerOptions::SyncRepeatGroup() {
  repeatGroup_->setVisible(schedules_->checkedId() == Ordinal(TSyncTime::RepeatEvery));
}

}  // namespace orvel::windows
