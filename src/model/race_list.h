#pragma once
#include <string>

#include "model/competition_state.h"

namespace kv {

// race.csv in the folder of the executable.
std::u16string DefaultRaceListPath();

// Reads the races into state.Races and appends one "%d:%s" selector item per
// race. True when at least one race was read.
bool LoadRaceList(CompetitionState& state, WindowServices& window, const std::u16string& path);
bool LoadRaceList(CompetitionState& state, WindowServices& window);

}  // namespace kv
