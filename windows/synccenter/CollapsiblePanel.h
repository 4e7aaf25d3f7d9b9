#pragma once

#include "toolkit/FXPanel.h"
#include "toolkit/IconFont.h"

class QVBoxLayout;
class QLabel;

namespace orvel::toolkit {
class FXGlyphLabel;
}

namespace orvel::windows {

// A panel of the Queue page: a heading with a glyph that folds the content away and back.
class TCollapsiblePanel : public toolkit::FXPanel {
  Q_OBJECT
public:
  TCollapsiblePanel(const QString& heading, toolkit::Glyph glyph, QWidget* parent = nullptr);

  QVBoxLayout* Content() const { return content_; }
  bool Collapsed() const { return collapsed_; }
  void SetCollapsed(bool collapsed);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  QWidget* header_;
  QWidget* body_;
  QVBoxLayout* content_;
  QLabel* chevron_;
  bool collapsed_ = false;
};

}  // namespace orvel::windows
