#pragma once
#include <functional>
#include <string>

#include "model/competition_state.h"

namespace kv {

bool SaveProject(const CompetitionState& state, const std::u16string& path, std::u16string& errorText);
bool LoadProject(CompetitionState& state, const std::u16string& path, std::u16string& errorText,
                 const std::function<void()>& refresh);

// One line of the project file (without the line end), and its reading.
std::u16string ProjectLine(const PlayerRecord& record);
// False when the line is skipped (fewer than eight separators).
bool ParseProjectLine(std::u16string_view line, PlayerRecord& record);

}  // namespace kv
