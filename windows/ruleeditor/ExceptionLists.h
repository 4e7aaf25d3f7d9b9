#pragma once

#include <QString>
#include <QWidget>
#include <string>
#include <vector>

class QLabel;
class QListWidget;

namespace orvel::toolkit {
class FXButton;
}

namespace orvel::windows {

// The three exception lists of the rule editor and the wizard: file names, folder names and
// file extensions, each with an add and a remove button; Delete removes the selected entries.
class TExceptionLists : public QWidget {
  Q_OBJECT
public:
  enum TList { Files = 0, Folders = 1, Extensions = 2 };

  TExceptionLists(const QString& heading, QWidget* parent = nullptr);

  void SetValues(TList list, const std::vector<std::string>& values);
  std::vector<std::string> Values(TList list) const;
  QListWidget* List(TList list) const { return lists_[list]; }
  toolkit::FXButton* AddButton(TList list) const { return add_[list]; }
  toolkit::FXButton* RemoveButton(TList list) const { return remove_[list]; }
  QLabel* Heading() const { return heading_; }

  // Asks for a value and adds it to `list` (not twice, compared without regard to case).
  void AddException(TList list);
  void RemoveSelected(TList list);
  // An extension as stored: without a leading "*", with a leading ".".
  static QString NormalizeExtension(QString value);

signals:
  void Changed();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  QLabel* heading_;
  QListWidget* lists_[3];
  toolkit::FXButton* add_[3];
  toolkit::FXButton* remove_[3];
};

}  // namespace orvel::windows
