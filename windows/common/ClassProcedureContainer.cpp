/*
 * Gives scroll areas a fixed-step mouse wheel. Attach installs this object as an event filter on a
 * scroll area's viewport and marks the viewport so it is set up only once. eventFilter picks up
 * wheel events on a marked viewport, finds the owning scroll area through the viewport's parent,
 * and passes the wheel delta to ScrollBoxScroll. ScrollBoxScroll moves one of the area's scroll
 * bars by 20 px. ClassProcedures() hands out the one shared container.
 */
#include "windows/common/ClassProcedureContainer.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

namespace orvel::windows {

namespace {
constexpr int kWheelStep = 20;
}

bool TClassProcedureContainer::ScrollBoxScroll(QAbstractScrollArea* box, Qt::KeyboardModifiers shift, int wheelDelta) {
  // A zero delta or a missing area reports the wheel as not handled, so Qt's own scrolling gets
  // the event.
  if (!box || wheelDelta == 0) return false;
  QScrollBar* bar = shift.testFlag(Qt::ShiftModifier) ? box->horizontalScrollBar() : box->verticalScrollBar();
  // Only the sign of the delta counts: 120 and 15 both subtract 20, and -360 adds 20. QScrollBar
  // clamps the value to its range, so scrolling past either end stays at that end.
  bar->setValue(bar->value() + (wheelDelta > 0 ? -kWheelStep : kWheelStep));
  return true;
}

void TClassProcedureContainer::Attach(QAbstractScrollArea* box) {
  // The viewport's property, not a list kept here, records that the filter is in place. Each theme
  // pass calls Attach again, and the mark makes those later calls return at once.
  if (box->viewport()->property("orvelWheel").toBool()) return;
  box->viewport()->setProperty("orvelWheel", true);
  box->viewport()->installEventFilter(this);
}

bool TClassProcedureContainer::eventFilter(QObject* watched, QEvent* event) {
  // Only wheel events are taken; every other event goes on to the viewport unchanged.
  if (event->type() != QEvent::Wheel) return false;
  // The filter sits on the viewport, so its parent is the scroll area. If the parent is not a
  // scroll area, the cast gives null and ScrollBoxScroll declines the event.
  auto* box = qobject_cast<QAbstractScrollArea*>(watched->parent());
  auto* wheel = static_cast<QWheelEvent*>(event);
  // Qt turns Shift+wheel into a horizontal delta on some platforms; either axis counts.
  const QPoint delta = wheel->angleDelta();
  const int value = delta.y() != 0 ? delta.y() : delta.x();
  // Returning true when scrolled keeps Qt from also scrolling the area by its own step.
  return ScrollBoxScroll(box, wheel->modifiers(), value);
}

TClassProcedureContainer& ClassProcedures() {
  // Allocated once and never deleted, so the filter stays valid for every viewport it was
  // installed on.
  static auto* container = new TClassProcedureContainer;  // lives as long as the process
  return *container;
}

}  // namespace orvel::windows
