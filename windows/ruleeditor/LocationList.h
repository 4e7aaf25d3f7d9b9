#pragma once

#include <QListView>

#include "engine/model/SyncItem.h"

class QStandardItemModel;

namespace orvel::windows {

// A rule's locations as the rule editor and the wizard show them: one 70 px item each with the
// location glyph, the path line, an information line, a mode button with its label and a remove
// button. A click on the mode button advances the access mode, on the remove button removes the
// location; both change the rule directly and report Changed.
class TLocationList : public QListView {
  Q_OBJECT
public:
  // The editor's information line shows the mode and the FTP account (password masked); the
  // wizard's only the type, host and user.
  enum class TInfoStyle { Editor, Wizard };

  explicit TLocationList(TInfoStyle style, QWidget* parent = nullptr);

  void SetRule(TSyncItem* rule);
  // Redraws the items from the rule.
  void Refresh();
  int Count() const;

  static QString InfoLine(const TSyncFolder& location, TInfoStyle style);
  static QString ModeLabel(TLocationMode mode);
  // Left edges of the mode and remove buttons within an item of `width` px.
  static int ModeButtonLeft(int width);
  static int RemoveButtonLeft(int width);
  // What a release at `x` on item `row` does, as the mouse does it.
  void ClickAt(int row, int x);
  void UpdateTheme();

signals:
  void Changed();

protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  TInfoStyle style_;
  TSyncItem* rule_ = nullptr;
  QStandardItemModel* model_;
};

}  // namespace orvel::windows
