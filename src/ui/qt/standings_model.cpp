/*
 * Serves a Qt table view from two vectors, the columns and the standings rows, each replaced as a
 * whole inside a model reset. Cell texts are not stored: data() has CellText format one whenever
 * the view asks for it.
 */
#include "ui/qt/standings_model.h"

#include <utility>

#include "ui/qt/qt_text.h"

namespace kv::qt {

void StandingsModel::SetColumns(const std::vector<StandingsColumn>& columns) {
  // The reset tells attached views to drop the indexes they hold, as the number of columns may
  // change.
  beginResetModel();
  columns_.clear();
  for (const StandingsColumn& column : columns) {
    const Qt::Alignment horizontal = column.Align == ColumnAlign::Center ? Qt::AlignHCenter : Qt::AlignLeft;
    columns_.push_back({ToQString(column.Heading), horizontal | Qt::AlignVCenter});
  }
  endResetModel();
}

void StandingsModel::SetRows(std::vector<StandingsRow> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

std::u16string StandingsModel::CellText(int row, int column) const {
  // With 5 rows, row 5 is already outside and gives an empty text.
  if (row < 0 || column < 0 || static_cast<size_t>(row) >= rows_.size() || static_cast<size_t>(column) >= columns_.size()) {
    return {};
  }
  return FormatStandingsCell(rows_[static_cast<size_t>(row)], static_cast<size_t>(column));
}

int StandingsModel::rowCount(const QModelIndex& parent) const {
  // A valid parent is a cell, and cells have no children; this keeps the table flat.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int StandingsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant StandingsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  if (role == Qt::DisplayRole) return ToQString(CellText(index.row(), index.column()));
  // The column is not checked here, so the index must belong to the model's present columns.
  if (role == Qt::TextAlignmentRole) return static_cast<int>(columns_[static_cast<size_t>(index.column())].align);
  return {};
}

QVariant StandingsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || static_cast<size_t>(section) >= columns_.size()) {
    // Row headers and sections out of range get Qt's default, which for display is the section
    // number counted from 1.
    return QAbstractTableModel::headerData(section, orientation, role);
  }
  if (role == Qt::DisplayRole) return columns_[static_cast<size_t>(section)].heading;
  if (role == Qt::TextAlignmentRole) return static_cast<int>(columns_[static_cast<size_t>(section)].align);
  return {};
}

Qt::ItemFlags StandingsModel::flags(const QModelIndex& index) const {
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

}  // namespace kv::qt
