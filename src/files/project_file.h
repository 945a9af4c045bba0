#pragma once
#include <functional>
#include <string>

#include "model/competition_state.h"

namespace kv {

bool SaveProject(const CompetitionState& state, const std::u16string& path, std::u16string& errorText);
// mayEmpty: as for the player import, asked before an empty project
// empties a list that holds competitors.
bool LoadProject(CompetitionState& state, const std::u16string& path, std::u16string& errorText,
                 const std::function<void()>& refresh, const EmptyListQuestion& mayEmpty = nullptr);

// One line of the project file (without the line end), and its reading.
std::u16string ProjectLine(const PlayerRecord& record);
// False when the line is skipped (fewer than eight separators).
bool ParseProjectLine(std::u16string_view line, PlayerRecord& record);

}  // namespace kv
