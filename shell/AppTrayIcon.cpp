/*
 * Runs the notification-area icon: it turns each engine snapshot from the monitor into an icon
 * state, a tooltip, a rebuilt menu and toasts, and it opens and closes the Sync Center window.
 * OnBackground feeds a TMonitorInput to TBackgroundMonitor, whose chosen work kind drives
 * SetWorkKind and the animation timer. The pause flag and the held rules drive UpdateMenu. Menu
 * items carry their tag in QAction data and their glyph in a property, which TrayMenuClick and
 * ThemeMenu read back. formHome_ is a guarded pointer that turns null once the Sync Center is
 * closed and deleted.
 */
#include "shell/AppTrayIcon.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QWidget>

#include "engine/service/ServiceSnapshot.h"
#include "engine/service/SyncService.h"
#include "shell/DesktopNotifier.h"
#include "shell/EngineController.h"
#include "shell/EngineMonitor.h"
#include "shell/SyncCenterFactory.h"
#include "toolkit/FXThemeManager.h"
#include "toolkit/IconFont.h"
#include "windows/common/FormStore.h"
#include "windows/common/UIUtilities.h"
#include "windows/synccenter/FormHome.h"

namespace orvel::shell {
namespace {

// The only source of the time passed to the background monitor, which uses it to space out its
// toasts.
TDateTime CurrentTime() { return Now(); }

// Stores the tag in the action's data for click dispatch, and the glyph as an int property so
// ThemeMenu can redraw the icon in another colour later.
QAction* AddItem(QMenu& menu, int tag, const QString& text, toolkit::Glyph glyph, const QColor& color) {
  QAction* action = menu.addAction(toolkit::IconFont::Icon(glyph, color), text);
  action->setData(tag);
  action->setProperty("glyph", static_cast<int>(glyph));
  return action;
}

}  // namespace

// Item order is open, sync, then pause or resume. Next come a separator and one item per held rule
// if there are any, then a separator and Exit. While paused, the pause item reads Resume with the
// Go glyph.
QList<QAction*> TAppTrayIcon::AddMenuItems(QMenu& menu, const QColor& glyphColor, const TMenuState& state) {
  using toolkit::Glyph;
  QList<QAction*> actions;
  actions << AddItem(menu, OpenSyncCenter, "Open Sync Center", Glyph::OpenWith, glyphColor);
  actions << AddItem(menu, Syncronise, "Syncronise", Glyph::Sync, glyphColor);
  actions << AddItem(menu, PauseSyncing, state.Paused ? "Resume syncing" : "Pause syncing",
                     state.Paused ? Glyph::Go : Glyph::Pause, glyphColor);
  if (!state.Held.empty()) {
    menu.addSeparator();
    // Each held rule stays marked here until the user decides in the Sync Center.
    for (const THeldRule& rule : state.Held) {
      const QString text =
          QString("Held: %1 (%2 files would be deleted)").arg(rule.Name, QString::number(rule.Count));
      QAction* action = AddItem(menu, HeldRule, text, Glyph::StatusWarning, glyphColor);
      // The identifier travels as a QString property, and UpdateMenu reads it back when it
      // connects the click.
      action->setProperty("rule", QString::fromStdString(rule.Identifier));
      actions << action;
    }
  }
  menu.addSeparator();
  actions << AddItem(menu, Exit, "Exit", Glyph::Cancel, glyphColor);
  return actions;
}

TAppTrayIcon::TAppTrayIcon(const windows::TFormStore& store, TEngineMonitor& monitor, TEngineController& controller,
                           QObject* parent)
    : QSystemTrayIcon(parent), store_(store), monitor_(monitor), controller_(controller) {
  // When the notifier calls this callback, the text is shown as the tray's own balloon with the
  // current icon. The notifier is parented to this object, so Qt deletes it with the icon.
  notifier_ = new TDesktopNotifier(
      [this](const QString& title, const QString& text) { showMessage(title, text, icon()); }, this);
  animation_.setInterval(kAnimationInterval);
  connect(&animation_, &QTimer::timeout, this, &TAppTrayIcon::NextFrame);
  // workKind_ starts as None, so this call is not skipped and sets the Default icon and tooltip.
  SetWorkKind(TWorkKind::Default);

  menu_ = std::make_unique<QMenu>();
  // The default state has Paused false, so setting it true here makes UpdateMenu({}) see a change
  // and build the items.
  menuState_.Paused = true;  // differs, so the first update fills the menu
  UpdateMenu({});
  if (auto* theme = toolkit::FXThemeManager::Instance())
    connect(theme, &toolkit::FXThemeManager::ThemeChanged, this, &TAppTrayIcon::ThemeMenu);
  setContextMenu(menu_.get());
  connect(this, &QSystemTrayIcon::activated, this, [this](ActivationReason reason) {
    // Trigger is a plain click on the icon. A context-menu request arrives with another reason and
    // is left to the menu.
    if (reason == Trigger) ShowUIForm();
  });
  // From here on, every snapshot the monitor takes runs OnBackground.
  connect(&monitor_, &TEngineMonitor::SnapshotTaken, this, &TAppTrayIcon::OnBackground);
  setVisible(true);
}

TAppTrayIcon::~TAppTrayIcon() {
  // Detaches the menu before menu_ is destroyed after this body, so the tray never keeps a pointer
  // to a deleted menu.
  setContextMenu(nullptr);
  // A closed Sync Center was already deleted on close and left the guarded pointer null, and
  // deleting null does nothing.
  delete formHome_.data();
}

void TAppTrayIcon::ThemeMenu() {
  const auto* theme = toolkit::FXThemeManager::Instance();
  if (!theme) return;
  theme->ProcessSystemMenu(menu_.get());
  // Icons are redrawn from each item's glyph property in the theme's foreground colour, replacing
  // the palette colour used when the items were built.
  const QColor color = theme->SystemColor().ForeGround;
  for (QAction* action : menu_->actions())
    if (!action->isSeparator())
      action->setIcon(toolkit::IconFont::Icon(static_cast<toolkit::Glyph>(action->property("glyph").toInt()), color));
}

void TAppTrayIcon::UpdateMenu(const TMenuState& state) {
  // An equal state keeps the existing items, so repeated snapshots do not rebuild the menu.
  if (state == menuState_) return;
  menuState_ = state;
  // Later, not now: the item that asked for this may still be in its triggered signal.
  for (QAction* action : menu_->actions()) {
    menu_->removeAction(action);
    action->deleteLater();
  }
  for (QAction* action : AddMenuItems(*menu_, QApplication::palette().color(QPalette::WindowText), state)) {
    // Held-rule items capture their rule identifier by value at connect time, and the other items
    // capture their tag. A click therefore never has to read the action again.
    if (action->data().toInt() == HeldRule)
      connect(action, &QAction::triggered, this,
              [this, rule = action->property("rule").toString().toStdString()] { ShowHeldRule(rule); });
    else
      connect(action, &QAction::triggered, this, [this, tag = action->data().toInt()] { TrayMenuClick(tag); });
  }
  // Run after every rebuild, because new items start in the palette colour.
  ThemeMenu();
}

QAction* TAppTrayIcon::MenuItem(int tag) const {
  for (QAction* action : menu_->actions())
    if (!action->isSeparator() && action->data().toInt() == tag) return action;
  return nullptr;
}

void TAppTrayIcon::SetWorkKind(TWorkKind kind) {
  // A repeated call with the same kind does nothing, so the animation is not restarted on every
  // snapshot.
  if (kind == workKind_) return;
  workKind_ = kind;
  // Any change stops the animation, and only Working starts it again below. None keeps the tooltip
  // that was set before.
  animation_.stop();
  if (kind != TWorkKind::None) setToolTip(TrayToolTip(kind, {}));
  switch (kind) {
    case TWorkKind::Default:
      setIcon(QIcon(store_.Default()));
      break;
    case TWorkKind::Notification:
      setIcon(QIcon(store_.Attention()));
      break;
    case TWorkKind::Paused:
      setIcon(QIcon(store_.Paused()));
      break;
    case TWorkKind::Working:
      // Working restarts from the first frame, and NextFrame advances it every kAnimationInterval
      // milliseconds.
      frame_ = 0;
      setIcon(QIcon(store_.AnimateIcon()[0]));
      animation_.start();
      break;
    case TWorkKind::None: break;
  }
}

void TAppTrayIcon::NextFrame() {
  const auto& frames = store_.AnimateIcon();
  // Wraps around the frame list: with 4 frames, frame 3 is followed by frame 0.
  frame_ = (frame_ + 1) % static_cast<int>(frames.size());
  setIcon(QIcon(frames[static_cast<std::size_t>(frame_)]));
}

void TAppTrayIcon::PresentNotification(const QString& title, const QString& text) {
  notifier_->Present(title, text);
  // Emitted after the notifier has the toast, for listeners that track what went out.
  emit Notified(title, text);
}

void TAppTrayIcon::OnBackground(const TServiceSnapshot& snapshot) {
  const TSyncService& service = monitor_.Service();
  // The three notification switches are read from the service at each snapshot, so a change takes
  // effect on the next one.
  const TMonitorInput input = MonitorInput(snapshot, service.SuccessNotifications(), service.FailNotifications(),
                                           service.ConfirmNotifications());
  // The monitor keeps state between calls (the last run start and the announced holds), so each
  // snapshot must pass through here once and in order.
  const TBackgroundActions actions = background_.OnBackground(input, CurrentTime());
  SetWorkKind(actions.WorkKind);
  // The paused tooltip says where a held run stands, which changes without a change of state.
  if (workKind_ == TWorkKind::Paused) setToolTip(TrayToolTip(workKind_, input));
  // Rebuilds the menu only if the pause flag or the held rules differ from the last state.
  UpdateMenu({input.Paused, input.Held});
  for (const TToast& toast : actions.Toasts) PresentNotification(toast.Title, toast.Text);
}

QWidget* TAppTrayIcon::ShowUIForm() {
  if (!formHome_) {
    // A factory, once set, is used instead of CreateSyncCenter.
    formHome_ = factory_ ? factory_() : CreateSyncCenter(monitor_, controller_);
    // The form is deleted when closed, which nulls formHome_, so the next call builds a new one.
    formHome_->setAttribute(Qt::WA_DeleteOnClose);
  }
  // The placeholder is hidden while the Sync Center serves as the main window.
  if (placeholder_) placeholder_->hide();
  formHome_->show();
  formHome_->raise();
  formHome_->activateWindow();
  return formHome_;
}

void TAppTrayIcon::ShowHeldRule(const std::string&) {
  // The held rules' choices are on the Queue page, one panel per rule.
  if (auto* home = qobject_cast<windows::TFormHome*>(ShowUIForm())) home->ShowPage(4);
}

bool TAppTrayIcon::SyncCenterIsMainWindow() const { return formHome_ && formHome_->isVisible(); }

void TAppTrayIcon::CloseSyncCenter() {
  if (!formHome_) return;
  QWidget* form = formHome_;
  // Cleared before close(), so anything reached during closing already sees no Sync Center, and
  // ShowUIForm would build a new one.
  formHome_ = nullptr;
  form->close();
}

void TAppTrayIcon::TrayMenuClick(int tag) {
  switch (tag) {
    case OpenSyncCenter: ShowUIForm(); return;
    case Syncronise: controller_.SyncNow(); return;
    case PauseSyncing:
      if (controller_.Paused())
        controller_.Resume();
      else
        controller_.Pause();
      // This rebuilds the menu from inside the clicked item's triggered signal, which is why
      // UpdateMenu deletes the old items later. The held rules stay as last seen.
      UpdateMenu({controller_.Paused(), menuState_.Held});
      return;
    // Exit goes on to the shutdown steps below, and unknown tags are ignored.
    case Exit: break;
    default: return;
  }
  // While a sync runs, answering No in the dialog cancels the exit.
  if (monitor_.Service().SyncInProgress() &&
      windows::ButtonDialog("Sync is still in progress.", "Are you sure you wish to close the app?",
                            {toolkit::FXStandardButton::Yes, toolkit::FXStandardButton::No}) ==
          toolkit::FXModalResult::No)
    return;
  if (SyncCenterIsMainWindow()) CloseSyncCenter();
  // With a placeholder the program can end normally. Without one, the user is asked whether to
  // quit anyway.
  if (placeholder_) {
    emit ExitRequested();
    return;
  }
  if (windows::ButtonDialog("Can't close app.",
                            "The app cannot be closed. If there is a windows open, closeing It may fix the issue. "
                            "Would you like to forcefully quit the application?",
                            {toolkit::FXStandardButton::Ok, toolkit::FXStandardButton::Cancel}) ==
      toolkit::FXModalResult::Ok)
    emit ExitRequested();
}

}  // namespace orvel::shell
