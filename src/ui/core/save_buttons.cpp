/*
 * Joins the window's selection to the table and player file writers. The Save...Tables functions
 * hand a failure back as false with its text, and the Clicked handlers turn that into an error
 * box; success shows no message.
 */
#include "ui/core/save_buttons.h"

#include "output/tables.h"
#include "output/titler_files.h"
#include "ui/core/race_selector.h"

namespace kv {

bool SaveStartTables(const CompetitionState& state, std::u16string_view resultPath, WindowServices& window, std::u16string& errorText) {
  return WriteStartTables(state, resultPath, ReadSelection(state, window), errorText);
}

bool SaveResultTables(const CompetitionState& state, std::u16string_view resultPath, WindowServices& window, std::u16string& errorText) {
  // Read once, so that the page count and the written tables are for the same race and run.
  const Selection selection = ReadSelection(state, window);
  window.SetPageCount(ResultPageCount(state, selection));
  return WriteResultTables(state, resultPath, selection, errorText);
}

void SaveStartClicked(const CompetitionState& state, std::u16string_view resultPath, WindowServices& window) {
  std::u16string errorText;
  if (!SaveStartTables(state, resultPath, window, errorText)) {
    window.ShowMessage(errorText, u"Save Start Tables", MessageIcon::Error);
  }
}

void SaveResultClicked(const CompetitionState& state, std::u16string_view resultPath, WindowServices& window) {
  std::u16string errorText;
  if (!SaveResultTables(state, resultPath, window, errorText)) {
    window.ShowMessage(errorText, u"Save Result Tables", MessageIcon::Error);
  }
}

void SaveAsLastClicked(const CompetitionState& state, std::u16string_view resultPath, WindowServices& window) {
  // Without a last player the click does nothing and shows no message.
  if (state.Last == nullptr) return;
  std::u16string errorText;
  // Only the run comes from the window; the player is state.Last, whichever race is selected.
  if (!SavePlayerInfo(resultPath, *state.Last, SelectedRun(window), PlayerFile::Last, errorText)) {
    window.ShowMessage(errorText, u"Save Last Player Info", MessageIcon::Error);
  }
}

}  // namespace kv
