#include "model/standings.h"

#include "model/points.h"
#include "text/numbers.h"

namespace kv {

std::vector<StandingsColumn> StandingsColumns(int clientWidth) {
  const int w = clientWidth;
  const int name = w - (w / 25 + w / 12 + w / 13 + 2 * (w / 9));
  return {
      {u"#", ColumnAlign::Center, w / 25},      {u"Rank", ColumnAlign::Center, w / 12},
      {u"BIP", ColumnAlign::Center, w / 13},    {u"Name", ColumnAlign::Left, name},
      {u"Country", ColumnAlign::Center, w / 9}, {u"Score", ColumnAlign::Left, w / 9},
  };
}

std::vector<StandingsRow> BuildStandingsRows(const CompetitionState& state, int32_t race, int run) {
  std::vector<StandingsRow> rows;
  for (const PlayerRecord& record : state.Players) {
    if (record.Race != race) continue;
    rows.push_back({IntToText(record.Pos), IntToText(record.Rank[run]), IntToText(record.Bip), record.Name,
                    record.Region, PointsToText(record.Points[run])});
  }
  return rows;
}

}  // namespace kv
