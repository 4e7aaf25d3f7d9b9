/*
 * Serves the rule rows to Qt views as a flat list model, one row per rule and one role per field.
 */
#include "windows/synccenter/RulesModel.h"

namespace orvel::windows {

// Only the invalid root has children, which keeps the list flat.
int TRulesModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : Count(); }

QVariant TRulesModel::data(const QModelIndex& index, int role) const {
  // Indexes of other models, out-of-range rows and child indexes get an empty value, so Row() only
  // sees valid rows.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const TRuleRow& row = Row(index.row());
  switch (role) {
    case Qt::DisplayRole:
      return QString::fromStdString(row.Summary.Name);
    case DescriptionRole:
      return QString::fromStdString(row.Description);
    case LocationCountRole:
      return row.Summary.LocationCount;
    case IdentifierRole:
      return QString::fromStdString(row.Summary.Identifier);
    case HeldRole:
      return row.Summary.MassDeletionHeld;
    default:
      return {};
  }
}

void TRulesModel::SetRules(std::vector<TRuleRow> rows) {
  // Same count and identifiers at each position means the same rules in the same order.
  bool sameRules = rows.size() == rows_.size();
  for (std::size_t i = 0; sameRules && i < rows.size(); ++i)
    sameRules = rows[i].Summary.Identifier == rows_[i].Summary.Identifier;
  if (!sameRules) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
    return;
  }
  rows_ = std::move(rows);
  // One dataChanged over all rows keeps persistent indexes such as the selection, which a reset
  // would drop.
  if (!rows_.empty()) emit dataChanged(index(0), index(Count() - 1));
}

}  // namespace orvel::windows
