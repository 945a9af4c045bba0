#pragma once
// The rows of the standings list and the texts of their cells; the view
// only shows them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "model/competition_state.h"

namespace kv {

// "#", "Rank", "BIP", "Name", "Country", "Score".
inline constexpr size_t kStandingsColumnCount = 6;

// One line of the list, cheap to make: the numbers as they stood at the
// refresh, and the competitor whose name and country the line shows. The
// texts are made only for the cells a view actually shows. Record points
// into CompetitionState::Players and is valid until that list is replaced,
// which always refreshes the view (see CompetitionState::ReplacePlayers).
struct StandingsRow {
  const PlayerRecord* Record = nullptr;
  int32_t Pos = 0;
  int32_t Rank = 0;
  int32_t Bip = 0;
  int32_t Points = 0;
};

using StandingsRowTexts = std::array<std::u16string, kStandingsColumnCount>;

// Rows of the race in Players order, with Rank and Points of run.
std::vector<StandingsRow> BuildStandingsRows(const CompetitionState& state, int32_t race, int run);

// The text of one cell; empty for a column past the last.
std::u16string FormatStandingsCell(const StandingsRow& row, size_t column);
StandingsRowTexts FormatStandingsRow(const StandingsRow& row);

}  // namespace kv
