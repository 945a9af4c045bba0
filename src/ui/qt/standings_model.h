#pragma once
// The rows of the standings list as a table model. The view asks only for
// the cells it shows and their texts are made then, so a refresh costs the
// small rows and a reset, not a text or an item per cell.
#include <QAbstractTableModel>
#include <string>
#include <vector>

#include "model/standings.h"
#include "ui/core/standings_columns.h"

namespace kv::qt {

class StandingsModel final : public QAbstractTableModel {
  Q_OBJECT

 public:
  using QAbstractTableModel::QAbstractTableModel;

  void SetColumns(const std::vector<StandingsColumn>& columns);
  void SetRows(std::vector<StandingsRow> rows);
  // Empty outside the rows and columns.
  std::u16string CellText(int row, int column) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  struct Column {
    QString heading;
    Qt::Alignment align;
  };
  std::vector<Column> columns_;
  std::vector<StandingsRow> rows_;
};

}  // namespace kv::qt
