#pragma once
// Start and result tables: a full table and five pages of ten lines.
#include <string>
#include <vector>

#include "model/competition_state.h"

namespace kv {

// The tables of the selected race and run, in resultPath's folder;
// nothing without a race.
bool WriteStartTables(const CompetitionState& state, std::u16string_view resultPath, const Selection& selection,
                      std::u16string& errorText);
bool WriteResultTables(const CompetitionState& state, std::u16string_view resultPath, const Selection& selection,
                       std::u16string& errorText);
// Pages of ten the result table fills.
int ResultPageCount(const CompetitionState& state, const Selection& selection);

// word is u"Start" or u"Result".
bool WriteTableSet(std::u16string_view resultPath, const std::vector<PlayerRecord>& selection, std::u16string_view word,
                   int run, std::u16string& errorText);
bool WriteTableCsv(const std::vector<PlayerRecord>& selection, size_t first, size_t count,
                   const std::u16string& fileName, int run, std::u16string& errorText);

}  // namespace kv
