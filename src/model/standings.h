#pragma once
// The rows and columns of the standings list; the view only shows them.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "model/competition_state.h"

namespace kv {

enum class ColumnAlign { Left, Center };

struct StandingsColumn {
  std::u16string Heading;
  ColumnAlign Align;
  int Width;
};

// "#", "Rank", "BIP", "Name", "Country", "Score" with widths from the
// list's client width.
std::vector<StandingsColumn> StandingsColumns(int clientWidth);

using StandingsRow = std::array<std::u16string, 6>;

// Rows of the race in Players order, with Rank and Points of run.
std::vector<StandingsRow> BuildStandingsRows(const CompetitionState& state, int32_t race, int run);

}  // namespace kv
