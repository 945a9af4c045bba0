#pragma once
// The buttons that write files for the titling program into resultPath's
// folder: they read the window's race and run once, write, and show what
// went wrong under the button's caption.
#include <string>

#include "model/competition_state.h"
#include "ui/core/window_services.h"

namespace kv {

bool SaveStartTables(const CompetitionState& state, std::u16string_view resultPath, WindowServices& window, std::u16string& errorText);
// Shows the page count before writing, so the operator sees it even when a
// file fails.
bool SaveResultTables(const CompetitionState& state, std::u16string_view resultPath, WindowServices& window, std::u16string& errorText);

void SaveStartClicked(const CompetitionState& state, std::u16string_view resultPath, WindowServices& window);
void SaveResultClicked(const CompetitionState& state, std::u16string_view resultPath, WindowServices& window);
void SaveAsLastClicked(const CompetitionState& state, std::u16string_view resultPath, WindowServices& window);

}  // namespace kv
