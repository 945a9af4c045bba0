/*
 * Turns the players of one race into standings rows and their cell texts, in two steps: one pass
 * copies the numbers of the chosen run, and the cells are formatted from those rows later.
 */
#include "model/standings.h"

#include "model/points.h"
#include "text/numbers.h"

namespace kv {

std::vector<StandingsRow> BuildStandingsRows(const CompetitionState& state, int32_t race, int run) {
  std::vector<StandingsRow> rows;
  for (const PlayerRecord& record : state.Players) {
    if (record.Race != race) continue;
    // run indexes both arrays unchecked, so it must be 0 or 1. Points[1] is the total of both
    // runs, not run 2's own share.
    rows.push_back({&record, record.Pos, record.Rank[run], record.Bip, record.Points[run]});
  }
  return rows;
}

std::u16string FormatStandingsCell(const StandingsRow& row, size_t column) {
  switch (column) {
    case 0:
      return IntToText(row.Pos);
    case 1:
      return IntToText(row.Rank);
    case 2:
      return IntToText(row.Bip);
    case 3:
      return row.Record->Name;
    case 4:
      return row.Record->Region;
    case 5:
      return PointsToText(row.Points);
    default:
      return {};
  }
}

StandingsRowTexts FormatStandingsRow(const StandingsRow& row) {
  StandingsRowTexts texts;
  for (size_t c = 0; c < kStandingsColumnCount; ++c) texts[c] = FormatStandingsCell(row, c);
  return texts;
}

}  // namespace kv
