#pragma once
#include <string>

#include "model/competition_state.h"

namespace kv {

// race.csv in the folder of the executable.
std::u16string DefaultRaceListPath();

// Appends the races of the file to state.Races. True when at least one
// race was read.
bool ReadRaceList(CompetitionState& state, const std::u16string& path);

}  // namespace kv
