#pragma once

#include <QColor>
#include <QObject>
#include <optional>

class QDBusVariant;

namespace orvel::toolkit {

// What the desktop says about light and dark and its highlight colour. Two sources:
// the freedesktop settings portal ("org.freedesktop.appearance" "color-scheme" and
// "accent-color") when the session bus offers it, else the application palette the platform
// theme gives Qt. Emits Changed as soon as either reports a change; nothing is polled.
class DesktopAppearance : public QObject {
  Q_OBJECT
public:
  explicit DesktopAppearance(QObject* parent = nullptr);
  ~DesktopAppearance() override;

  // The desktop prefers dark windows.
  bool PrefersDark() const;
  // The desktop's highlight colour; none when the desktop gives none (then the palette is
  // the style's own, not the desktop's).
  std::optional<QColor> Highlight() const;
  // The portal answered at start (a session with xdg-desktop-portal).
  bool PortalAvailable() const { return portalAvailable_; }

signals:
  void Changed();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
  void PortalSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
  void ReadPortal();

  QString connectionName_;
  bool portalAvailable_ = false;
  // "color-scheme": 0 no preference, 1 prefer dark, 2 prefer light.
  unsigned colorScheme_ = 0;
  std::optional<QColor> portalAccent_;
};

}  // namespace orvel::toolkit
