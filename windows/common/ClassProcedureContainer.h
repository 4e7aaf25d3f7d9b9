#pragma once

#include <QObject>

class QAbstractScrollArea;

namespace orvel::windows {

// Holds the wheel handler of scroll areas (an event filter needs an object). One instance,
// ClassProcedures(), made on first use.
class TClassProcedureContainer : public QObject {
  Q_OBJECT
public:
  // Moves the vertical scroll bar (the horizontal one while Shift is held) by 20 px against the
  // wheel's direction, whatever the size of a non-zero delta (wheel away from the user: towards
  // the top or left). Returns whether it handled the wheel.
  static bool ScrollBoxScroll(QAbstractScrollArea* box, Qt::KeyboardModifiers shift, int wheelDelta);
  // Routes the wheel events of a scroll area to ScrollBoxScroll (once per area).
  void Attach(QAbstractScrollArea* box);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

TClassProcedureContainer& ClassProcedures();

}  // namespace orvel::windows
