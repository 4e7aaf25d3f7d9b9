#pragma once

#include <QWidget>

namespace orvel {
struct TSyncItem;
}

namespace orvel::toolkit {
class FXButton;
}

class QStackedWidget;

namespace orvel::windows {

class TLocationList;

// Step 1: the locations of the new rule, as on the editor's Locations page, with a panel that
// points at "Add location..." while the list is empty.
class TWizardLocationsStep : public QWidget {
  Q_OBJECT
public:
  TWizardLocationsStep(TSyncItem& rule, QWidget* parent = nullptr);

  // The list from the rule; the empty panel in front exactly while it has no items.
  void RefreshLocationList();

  TLocationList* List() const { return list_; }
  QWidget* EmptyPanel() const { return emptyPanel_; }
  toolkit::FXButton* AddButton() const { return add_; }

private:
  TSyncItem& rule_;
  toolkit::FXButton* add_;
  QStackedWidget* area_;
  TLocationList* list_;
  QWidget* emptyPanel_;
};

}  // namespace orvel::windows
