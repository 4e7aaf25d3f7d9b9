/*
 * Polls on a 5 ms timer for a visible active modal widget other than the one active at the call,
 * then stops polling and hands that widget to the test's callback. PressInNextModal builds on
 * this: it lets the test look at the window, then clicks a button by caption or rejects the
 * window. The polling runs inside whatever event loop the code under test enters, so it must be
 * set up before that code opens its window.
 */
#include "testsupport/ModalDriver.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

namespace orvel::testing {

void ActInNextModal(std::function<void(QWidget*)> act) {
  // Remembered so a modal window already open is not taken for the new one; the QPointer turns
  // null if that window closes meanwhile.
  QPointer<QWidget> before = QApplication::activeModalWidget();
  // Owned by the application: a deferred delete may never run once the test's loops are gone.
  auto* timer = new QTimer(qApp);
  QElapsedTimer clock;
  clock.start();
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, clock, before, act = std::move(act)] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != before && modal->isVisible()) {
      timer->stop();
      // Stopped before act runs, since act may open another modal window or spin a nested loop in
      // which this check would otherwise fire again.
      timer->deleteLater();
      act(modal);
      return;
    }
    // After 20000 ms without a new modal window, about 4000 ticks at 5 ms, the test fails and
    // polling ends.
    if (clock.elapsed() > 20000) {
      timer->stop();
      timer->deleteLater();
      ADD_FAILURE() << "no modal window opened";
    }
  });
  timer->start();
}

void PressInNextModal(const QString& caption, std::function<void(QWidget*)> inspect) {
  ActInNextModal([caption, inspect = std::move(inspect)](QWidget* modal) {
    if (inspect) inspect(modal);
    if (caption.isEmpty()) {
      if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
      return;
    }
    // The first visible button whose text matches exactly is clicked; a caption with a mnemonic
    // ampersand must be given with it.
    for (QAbstractButton* button : modal->findChildren<QAbstractButton*>()) {
      if (button->text() == caption && button->isVisible()) {
        button->click();
        return;
      }
    }
    ADD_FAILURE() << "no button \"" << caption.toStdString() << "\" in the modal window";
    // Rejecting a QDialog ends its exec so the test can go on; a modal window that is not a
    // QDialog stays open.
    if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
  });
}

}  // namespace orvel::testing
