#include "shell/AppTrayIcon.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPainter>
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

namespace orvel::shell {
namespace {

TDateTime CurrentTime() { return Now(); }

}  // namespace

QList<QAction*> TAppTrayIcon::AddMenuItems(QMenu& menu, const QColor& glyphColor) {
  const struct {
    int tag;
    const char* text;
    toolkit::Glyph glyph;
  } items[] = {{OpenSyncCenter, "Open Sync Center", toolkit::Glyph::OpenWith},
               {Syncronise, "Syncronise", toolkit::Glyph::Sync},
               {Exit, "Exit", toolkit::Glyph::Cancel}};
  QList<QAction*> actions;
  for (const auto& item : items) {
    const int size = 32;
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setFont(toolkit::IconFont::Font(size * 3 / 4));
    painter.setPen(glyphColor);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, toolkit::IconFont::Text(item.glyph));
    painter.end();
    QAction* action = menu.addAction(QIcon(pixmap), item.text);
    action->setData(item.tag);
    actions << action;
  }
  return actions;
}

TAppTrayIcon::TAppTrayIcon(const windows::TFormStore& store, TEngineMonitor& monitor, TEngineController& controller,
                           QObject* parent)
    : QSystemTrayIcon(parent), store_(store), monitor_(monitor), controller_(controller) {
  notifier_ = new TDesktopNotifier(
      [this](const QString& title, const QString& text) { showMessage(title, text, icon()); }, this);
  animation_.setInterval(kAnimationInterval);
  connect(&animation_, &QTimer::timeout, this, &TAppTrayIcon::NextFrame);
  SetWorkKind(TWorkKind::Default);

  menu_ = std::make_unique<QMenu>();
  for (QAction* action : AddMenuItems(*menu_, QApplication::palette().color(QPalette::WindowText)))
    connect(action, &QAction::triggered, this, [this, tag = action->data().toInt()] { TrayMenuClick(tag); });
  setContextMenu(menu_.get());
  connect(this, &QSystemTrayIcon::activated, this, [this](ActivationReason reason) {
    if (reason == Trigger) ShowUIForm();
  });
  connect(&monitor_, &TEngineMonitor::SnapshotTaken, this, &TAppTrayIcon::OnBackground);
  setVisible(true);
}

TAppTrayIcon::~TAppTrayIcon() {
  setContextMenu(nullptr);
  delete formHome_.data();
}

void TAppTrayIcon::SetWorkKind(TWorkKind kind) {
  if (kind == workKind_) return;
  workKind_ = kind;
  animation_.stop();
  switch (kind) {
    case TWorkKind::Default:
      setIcon(QIcon(store_.Default()));
      setToolTip("Velmor Sync");
      break;
    case TWorkKind::Notification:
      setIcon(QIcon(store_.Attention()));
      setToolTip("Velmor Sync - New notification");
      break;
    case TWorkKind::Working:
      frame_ = 0;
      setIcon(QIcon(store_.AnimateIcon()[0]));
      setToolTip("Velmor Sync - Working");
      animation_.start();
      break;
    case TWorkKind::None: break;
  }
}

void TAppTrayIcon::NextFrame() {
  const auto& frames = store_.AnimateIcon();
  frame_ = (frame_ + 1) % static_cast<int>(frames.size());
  setIcon(QIcon(frames[static_cast<std::size_t>(frame_)]));
}

void TAppTrayIcon::PresentNotification(const QString& title, const QString& text) {
  notifier_->Present(title, text);
  emit Notified(title, text);
}

void TAppTrayIcon::OnBackground(const TServiceSnapshot& snapshot) {
  const TSyncService& service = monitor_.Service();
  const TBackgroundActions actions =
      background_.OnBackground(MonitorInput(snapshot, service.SuccessNotifications(), service.FailNotifications(),
                                            service.ConfirmNotifications()),
                               CurrentTime());
  SetWorkKind(actions.WorkKind);
  for (const TToast& toast : actions.Toasts) PresentNotification(toast.Title, toast.Text);
}

QWidget* TAppTrayIcon::ShowUIForm() {
  if (!formHome_) {
    formHome_ = factory_ ? factory_() : CreateSyncCenter(monitor_, controller_);
    formHome_->setAttribute(Qt::WA_DeleteOnClose);
  }
  if (placeholder_) placeholder_->hide();
  formHome_->show();
  formHome_->raise();
  formHome_->activateWindow();
  return formHome_;
}

bool TAppTrayIcon::SyncCenterIsMainWindow() const { return formHome_ && formHome_->isVisible(); }

void TAppTrayIcon::CloseSyncCenter() {
  if (!formHome_) return;
  QWidget* form = formHome_;
  formHome_ = nullptr;
  form->close();
}

void TAppTrayIcon::TrayMenuClick(int tag) {
  switch (tag) {
    case OpenSyncCenter: ShowUIForm(); return;
    case Syncronise: controller_.SyncNow(); return;
    case Exit: break;
    default: return;
  }
  if (monitor_.Service().SyncInProgress() &&
      windows::ButtonDialog("Sync is still in progress.", "Are you sure you wish to close the app?",
                            {toolkit::FXStandardButton::Yes, toolkit::FXStandardButton::No}) ==
          toolkit::FXModalResult::No)
    return;
  if (SyncCenterIsMainWindow()) CloseSyncCenter();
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
