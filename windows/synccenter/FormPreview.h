#pragma once

#include <QDialog>
#include <memory>
#include <thread>
#include <vector>

#include "toolkit/FXThemeClient.h"
#include "windows/synccenter/RulePreview.h"

class QLabel;
class QProgressBar;
class QTreeWidget;

namespace orvel::toolkit {
class FXButton;
}

namespace orvel::windows {

// What a sync of one rule would do now: the copies, deletions and new folders grouped by the
// folder they happen in, and the problems that would stop or hold the run. The dry run works on
// a thread of its own while the window shows; closing the window ends it.
class TFormPreview : public QDialog, public toolkit::FXThemeClient {
  Q_OBJECT
public:
  TFormPreview(const TSyncService& settings, TSyncItem rule, QWidget* parent = nullptr);
  ~TFormPreview() override;

  bool Finished() const { return finished_; }
  const std::vector<TPlanItem>& Plan() const { return plan_; }
  QTreeWidget* Tree() const { return tree_; }
  QLabel* SummaryLabel() const { return summary_; }
  QLabel* EmptyLabel() const { return empty_; }
  toolkit::FXButton* CloseButton() const { return close_; }

  void UpdateTheme(bool force) override;

signals:
  void PlanReady();

private:
  void ShowPlan(std::vector<TPlanItem> plan, const QString& failure);

  std::unique_ptr<TRulePreview> preview_;
  std::vector<TPlanItem> plan_;
  bool finished_ = false;
  QLabel* heading_ = nullptr;
  QLabel* summary_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QTreeWidget* tree_ = nullptr;
  QLabel* empty_ = nullptr;
  toolkit::FXButton* close_ = nullptr;
  std::thread worker_;  // joined by the destructor, before the parts it reports to go
};

}  // namespace orvel::windows
