#pragma once
// The columns of the standings list as the window lays them out.
#include <string>
#include <vector>

namespace kv {

enum class ColumnAlign { Left, Center };

struct StandingsColumn {
  std::u16string Heading;
  ColumnAlign Align;
  int Width;
};

// "#", "Rank", "BIP", "Name", "Country", "Score" with widths from the
// list's client width; the name takes what the others leave.
std::vector<StandingsColumn> StandingsColumns(int clientWidth);

}  // namespace kv
