#pragma once

#include <QList>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/BackgroundMonitor.h"

class QAction;
class QColor;
class QMenu;
class QWidget;

namespace orvel {
struct TServiceSnapshot;
}

namespace orvel::windows {
class TFormStore;
}

namespace orvel::shell {

class TDesktopNotifier;
class TEngineController;
class TEngineMonitor;

// What the tray menu shows besides its fixed items.
struct TTrayMenuState {
  bool Paused = false;
  std::vector<THeldRule> Held;
  bool operator==(const TTrayMenuState&) const = default;
};

// The program's face in the notification area: the icon in its states with the working
// animation, the tooltip, the menu and the toasts. It follows the engine through the monitor's
// snapshots (OnBackground) and opens the Sync Center (ShowUIForm).
class TAppTrayIcon : public QSystemTrayIcon {
  Q_OBJECT
public:
  // Tags of the menu items. HeldRule items carry the rule's identifier in the property "rule".
  enum TMenuItem { OpenSyncCenter = 1, Syncronise = 2, Exit = 3, PauseSyncing = 4, HeldRule = 5 };
  using TMenuState = TTrayMenuState;
  using SyncCenterFactory = std::function<QWidget*()>;

  static constexpr int kAnimationInterval = 100;  // ms per frame

  // Visible at once, in the Default state, when the desktop has a notification area.
  TAppTrayIcon(const windows::TFormStore& store, TEngineMonitor& monitor, TEngineController& controller,
               QObject* parent = nullptr);
  ~TAppTrayIcon() override;

  // The hidden window that stands for the application while the Sync Center is closed.
  void SetPlaceholderForm(QWidget* placeholder) { placeholder_ = placeholder; }
  QWidget* PlaceholderForm() const { return placeholder_; }
  void SetSyncCenterFactory(SyncCenterFactory factory) { factory_ = std::move(factory); }

  // Creates the Sync Center when none is open (an open one is reused), hides the placeholder,
  // shows and raises the Sync Center.
  QWidget* ShowUIForm();
  // The open Sync Center, or null.
  QWidget* FormHome() const { return formHome_; }
  // Whether the main window is the Sync Center (open and visible) or the placeholder.
  bool SyncCenterIsMainWindow() const;

  QMenu* TrayMenu() const { return menu_.get(); }
  // The items with their glyphs (property "glyph") and tags (in QAction::data), added to `menu`:
  // open, sync, pause or resume, one item per held rule, exit.
  static QList<QAction*> AddMenuItems(QMenu& menu, const QColor& glyphColor, const TMenuState& state = {});
  // The menu's item with this tag (the first one), or null.
  QAction* MenuItem(int tag) const;
  void TrayMenuClick(int tag);
  // Opens the Sync Center on the Queue page, where the held rule's choices are.
  void ShowHeldRule(const std::string& identifier);

  void PresentNotification(const QString& title, const QString& text);
  // Applies one snapshot: icon state and toasts (see TBackgroundMonitor).
  void OnBackground(const TServiceSnapshot& snapshot);
  void SetWorkKind(TWorkKind kind);
  TWorkKind WorkKind() const { return workKind_; }
  bool Animating() const { return animation_.isActive(); }
  int AnimationFrame() const { return frame_; }
  const TBackgroundMonitor& Monitor() const { return background_; }

signals:
  // "Exit" chose to end the program: the event loop ends and the shutdown follows.
  void ExitRequested();
  // A toast went out (to the notification service or the balloon).
  void Notified(const QString& title, const QString& text);

private:
  void NextFrame();
  // The menu in the theme's colours, again on every theme change.
  void ThemeMenu();
  // Rebuilds the menu when the pause or the held rules changed.
  void UpdateMenu(const TMenuState& state);
  void CloseSyncCenter();

  const windows::TFormStore& store_;
  TEngineMonitor& monitor_;
  TEngineController& controller_;
  std::unique_ptr<QMenu> menu_;
  TMenuState menuState_;
  TDesktopNotifier* notifier_ = nullptr;
  TBackgroundMonitor background_;
  TWorkKind workKind_ = TWorkKind::None;
  QTimer animation_;
  int frame_ = 0;
  QPointer<QWidget> formHome_;
  QPointer<QWidget> placeholder_;
  SyncCenterFactory factory_;
};

}  // namespace orvel::shell
