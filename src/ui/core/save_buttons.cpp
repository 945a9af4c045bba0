#include "ui/core/save_buttons.h"

#include "output/tables.h"
#include "output/titler_files.h"
#include "ui/core/race_selector.h"

namespace kv {

bool SaveStartTables(const CompetitionState& state, WindowServices& window, std::u16string& errorText) {
  return WriteStartTables(state, ReadSelection(state, window), errorText);
}

bool SaveResultTables(const CompetitionState& state, WindowServices& window, std::u16string& errorText) {
  const Selection selection = ReadSelection(state, window);
  window.SetPageCount(ResultPageCount(state, selection));
  return WriteResultTables(state, selection, errorText);
}

void SaveStartClicked(const CompetitionState& state, WindowServices& window) {
  std::u16string errorText;
  if (!SaveStartTables(state, window, errorText)) {
    window.ShowMessage(errorText, u"Save Start Tables", MessageIcon::Error);
  }
}

void SaveResultClicked(const CompetitionState& state, WindowServices& window) {
  std::u16string errorText;
  if (!SaveResultTables(state, window, errorText)) {
    window.ShowMessage(errorText, u"Save Result Tables", MessageIcon::Error);
  }
}

void SaveAsLastClicked(const CompetitionState& state, WindowServices& window) {
  if (state.Last == nullptr) return;
  std::u16string errorText;
  if (!SavePlayerInfo(state.ResultPath, *state.Last, SelectedRun(window), PlayerFile::Last, errorText)) {
    window.ShowMessage(errorText, u"Save Last Player Info", MessageIcon::Error);
  }
}

}  // namespace kv
