#pragma once

#include <QAbstractListModel>
#include <string>
#include <vector>

#include "engine/service/ServiceSnapshot.h"

namespace orvel::windows {

// One row of the rules list: the snapshot's summary and the rule's description.
struct TRuleRow {
  TRuleSummary Summary;
  std::string Description;
};

// The rules as the snapshot lists them, in list order. Holds copies made from snapshots only.
class TRulesModel : public QAbstractListModel {
  Q_OBJECT
public:
  enum Role {
    DescriptionRole = Qt::UserRole + 1,
    LocationCountRole,
    IdentifierRole,
    HeldRole,  // the deletion guard holds the rule until the user decides
  };

  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  // Same rules in the same order: the rows change in place; otherwise the model is reset.
  void SetRules(std::vector<TRuleRow> rows);
  const TRuleRow& Row(int row) const { return rows_[static_cast<std::size_t>(row)]; }
  int Count() const { return static_cast<int>(rows_.size()); }

private:
  std::vector<TRuleRow> rows_;
};

}  // namespace orvel::windows
