#pragma once

#include <QMap>
#include <QString>
#include <QWidget>

class QCheckBox;
class QLabel;
class QSpinBox;

namespace orvel::toolkit {
class FXButton;
}

namespace orvel::windows {

// The configuration controls of the rule editor and the wizard: four check boxes, the retry
// count, and on the right "More Information" with the text of the control under the mouse. The
// editor adds the "Danger Zone" with "Clear cached index".
class TConfigurationOptions : public QWidget {
  Q_OBJECT
public:
  TConfigurationOptions(const QString& heading, bool dangerZone, QWidget* parent = nullptr);

  QCheckBox* ContinueOnDisconnect() const { return continue_; }
  QCheckBox* ClearIndexOnDisconnect() const { return clearIndex_; }
  QCheckBox* RequireConfirmation() const { return confirm_; }
  QCheckBox* DisableDeletion() const { return disableDelete_; }
  QSpinBox* MaxRetries() const { return retries_; }
  QLabel* RetriesLabel() const { return retriesLabel_; }
  toolkit::FXButton* ClearIndexButton() const { return clearCache_; }  // null without the danger zone
  QLabel* Information() const { return information_; }
  QLabel* Heading() const { return heading_; }

  static QString InitialInformation() { return "Additional information will be displayed here."; }
  // The information text of a control, empty for one without.
  QString InformationFor(QWidget* control) const { return texts_.value(control); }
  void UpdateTheme();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void Describe(QWidget* control, const QString& text);

  QLabel* heading_;
  QCheckBox* continue_;
  QCheckBox* clearIndex_;
  QCheckBox* confirm_;
  QCheckBox* disableDelete_;
  QLabel* retriesLabel_;
  QSpinBox* retries_;
  QLabel* danger_ = nullptr;
  toolkit::FXButton* clearCache_ = nullptr;
  QLabel* informationTitle_;
  QLabel* information_;
  QMap<QWidget*, QString> texts_;
};

}  // namespace orvel::windows
