#pragma once

#include <QWidget>

#include "engine/model/Types.h"

class QButtonGroup;
class QLabel;
class QRadioButton;
class QSpinBox;

namespace orvel::windows {

// The trigger controls of the rule editor and the wizard: the schedule radio buttons "Daily",
// "Weekly", "Monthly", "Manually" and the repeat choice, and the repeat group (a count 1..500 and
// the unit) that is shown only while the repeat choice is checked.
class TTriggerOptions : public QWidget {
  Q_OBJECT
public:
  TTriggerOptions(const QString& heading, const QString& repeatChoice, QWidget* parent = nullptr);

  // Sets every control without reporting Changed.
  void SetValues(TSyncTime schedule, TRepeatEvery unit, int count);
  TSyncTime Schedule() const;
  TRepeatEvery Unit() const;
  int Count() const;

  QRadioButton* ScheduleButton(TSyncTime schedule) const;
  QRadioButton* UnitButton(TRepeatEvery unit) const;
  QSpinBox* CountBox() const { return count_; }
  QWidget* RepeatGroup() const { return repeatGroup_; }
  QLabel* Heading() const { return heading_; }

signals:
  // A schedule, unit or count the user chose (not SetValues).
  void Changed();

private:
  void SyncRepeatGroup();

  QLabel* heading_;
  QButtonGroup* schedules_;
  QButtonGroup* units_;
  QSpinBox* count_;
  QWidget* repeatGroup_;
  bool loading_ = false;
};

}  // namespace orvel::windows
