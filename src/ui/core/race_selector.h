#pragma once
// The race selector filled from race.csv, and the selection the window
// makes with it and the "Run2" box.
#include <optional>
#include <string>

#include "model/competition_state.h"
#include "ui/core/window_services.h"

namespace kv {

// Reads the races into state.Races and appends one "%d:%s" selector item per
// race. True when at least one race was read.
bool LoadRaceList(CompetitionState& state, WindowServices& window, const std::u16string& path);

// RaceIndex of the race selected in the selector; none without a selection.
std::optional<int32_t> SelectedRace(const CompetitionState& state, const WindowServices& window);
// 1 when "Run2" is checked, else 0.
int SelectedRun(const WindowServices& window);
Selection ReadSelection(const CompetitionState& state, const WindowServices& window);

}  // namespace kv
