#pragma once

#include <QWidget>

#include "toolkit/FXThemeClient.h"

namespace orvel::shell {

// The Sync Center's window without content: the frame that stands in until the real window
// exists. Titled "Sync Center", themed, nothing more.
class TSyncCenterFrame : public QWidget, public toolkit::FXThemeClient {
  Q_OBJECT
public:
  explicit TSyncCenterFrame(QWidget* parent = nullptr);

  void UpdateTheme(bool force) override;
};

}  // namespace orvel::shell
