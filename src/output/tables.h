#pragma once
// Start and result tables: a full table and five pages of ten lines.
#include <string>
#include <vector>

#include "model/competition_state.h"

namespace kv {

bool SaveStartTables(const CompetitionState& state, WindowServices& window, std::u16string& errorText);
bool SaveResultTables(const CompetitionState& state, WindowServices& window, std::u16string& errorText);

// word is u"Start" or u"Result".
bool WriteTableSet(const CompetitionState& state, const std::vector<PlayerRecord>& selection, std::u16string_view word,
                   int run, std::u16string& errorText);
bool WriteTableCsv(const std::vector<PlayerRecord>& selection, size_t first, size_t count,
                   const std::u16string& fileName, int run, std::u16string& errorText);

// The "Save Start" and "Save Result" buttons.
void SaveStartClicked(const CompetitionState& state, WindowServices& window);
void SaveResultClicked(const CompetitionState& state, WindowServices& window);

}  // namespace kv
