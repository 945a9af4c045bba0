/*
 * Fills the window's race selector from the race list and turns its selected item back into a
 * RaceIndex. Items are appended in the order of state.Races, and the selected position is looked
 * up in that state.
 */
#include "ui/core/race_selector.h"

#include "model/race_list.h"
#include "text/format.h"

namespace kv {

bool LoadRaceList(CompetitionState& state, WindowServices& window, const std::u16string& path) {
  const size_t first = state.Races.size();
  const bool read = ReadRaceList(state, path);
  // Starting at the old size keeps a second load from repeating items for earlier races.
  for (size_t i = first; i < state.Races.size(); ++i) {
    const RaceInfo& race = state.Races[i];
    window.AddRaceItem(Format(u"%d:%s", {race.RaceIndex, race.RaceName}));
  }
  return read;
}

std::optional<int32_t> SelectedRace(const CompetitionState& state, const WindowServices& window) {
  return RaceIndexAt(state, window.SelectedRaceItem());
}

int SelectedRun(const WindowServices& window) { return window.IsRun2Checked() ? 1 : 0; }

Selection ReadSelection(const CompetitionState& state, const WindowServices& window) {
  return {SelectedRace(state, window), SelectedRun(window)};
}

}  // namespace kv
