#pragma once

#include <QFrame>

namespace orvel::toolkit {

// A surface for grouping controls: the interior background with rounded corners and a hairline
// border, or the plain window background (Interior false). Children lay out inside its margins.
class FXPanel : public QFrame {
  Q_OBJECT
public:
  explicit FXPanel(QWidget* parent = nullptr, bool interior = true);

  bool Interior() const { return interior_; }
  void SetInterior(bool interior);

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  bool interior_;
};

}  // namespace orvel::toolkit
