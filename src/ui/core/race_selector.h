#pragma once
// The race selector filled from race.csv.
#include <string>

#include "model/competition_state.h"

namespace kv {

// Reads the races into state.Races and appends one "%d:%s" selector item per
// race. True when at least one race was read.
bool LoadRaceList(CompetitionState& state, WindowServices& window, const std::u16string& path);

}  // namespace kv
