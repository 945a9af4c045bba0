/*
 * Shares out the standings list's width among its columns.
 */
#include "ui/core/standings_columns.h"

namespace kv {

std::vector<StandingsColumn> StandingsColumns(int clientWidth) {
  const int w = clientWidth;
  // Subtracting the rounded widths leaves no gap: 400 gives 16, 33, 30, 44 and 44, so 233 here.
  const int name = w - (w / 25 + w / 12 + w / 13 + 2 * (w / 9));
  return {
      {u"#", ColumnAlign::Center, w / 25},      {u"Rank", ColumnAlign::Center, w / 12},
      {u"BIP", ColumnAlign::Center, w / 13},    {u"Name", ColumnAlign::Left, name},
      {u"Country", ColumnAlign::Center, w / 9}, {u"Score", ColumnAlign::Left, w / 9},
  };
}

}  // namespace kv
