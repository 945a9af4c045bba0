#pragma once
// The rows of "Reopen Competition...": one per kept journal, newest first,
// with the texts both windows show for them.
#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "files/journal_store.h"
#include "platform/clock.h"
#include "ui/core/standings_columns.h"

namespace kv {

// How the competition of a kept journal ended, as the journal keeps it.
using CompetitionEnd = JournalEnding;

struct KeptCompetitionRow {
  LocalDateTime when;  // the last thing recorded; all zero when unknown
  int competitors = 0;
  int withResults = 0;
  CompetitionEnd ended = CompetitionEnd::Exit;
};

inline constexpr size_t kKeptCompetitionColumnCount = 5;

// "Date", "Time", "Competitors", "Results", "Ended" with widths from the
// list's client width; "Ended" takes what the others leave.
std::vector<StandingsColumn> KeptCompetitionColumns(int clientWidth);

// The texts of a row in column order: "2026-12-16", "14:03:22", "48",
// "31", "Set aside".
std::array<std::u16string, kKeptCompetitionColumnCount> KeptCompetitionTexts(const KeptCompetitionRow& row);

std::u16string CompetitionEndText(CompetitionEnd ended);

}  // namespace kv
