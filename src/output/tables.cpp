/*
 * Writes the start or result list of one race and run as six CSV files, one with the whole list
 * and five pages of ten rows. Both writers get an ordered list of record pointers, copy the
 * records and pass them to one routine, which fills temporary files and then moves them over the
 * final names. Without a selected race the list is empty, yet all six files are still written.
 */
#include "output/tables.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "model/orders.h"
#include "output/titler_files.h"
#include "platform/paths.h"
#include "text/format.h"

namespace kv {
namespace {


constexpr size_t kPages = 5;
constexpr size_t kPageRows = 10;
// With 100 ms between tries, a held target costs at most four pauses, 400 ms, or 2.4 s when all
// six are held.
constexpr int kReplaceAttempts = 5;

// Every pointer is dereferenced, so order must hold no null.
std::vector<PlayerRecord> Copies(const std::vector<const PlayerRecord*>& order) {
  std::vector<PlayerRecord> copies;
  copies.reserve(order.size());
  for (const PlayerRecord* record : order) copies.push_back(*record);
  return copies;
}

}  // namespace

bool WriteTableCsv(const std::vector<PlayerRecord>& selection, size_t first, size_t count,
                   const std::u16string& fileName, int run, std::u16string& errorText) {
  std::u16string text;
  AppendTableHeader(text, WindColumn::Without);
  for (size_t i = first; i < first + count; ++i) {
    if (i < selection.size()) {
      // Pos is the row number in the whole selection, not the start position.
      AppendPlayerLine(text, selection[i], static_cast<int64_t>(i) + 1, run, WindColumn::Without);
    } else {
      // Rows past the end become empty lines, so a page keeps its ten lines: with 23 records, page
      // 3 starts at index 20, writes three players and then seven empty lines.
      text.push_back(u'\n');
    }
  }
  return WriteTitlerFile(fileName, text, errorText);
}

bool WriteTableSet(std::u16string_view resultPath, const std::vector<PlayerRecord>& selection, std::u16string_view word,
                   int run, std::u16string& errorText) {
  const std::u16string prefix = FolderPrefix(resultPath);
  const int n = run + 1;

  // Slot 0 is the full table and slots 1 to 5 are the pages; for run 0 and the word Start that
  // gives Start1.csv and Start1p1.csv to Start1p5.csv.
  std::array<std::u16string, kPages + 1> tempNames;
  std::array<std::u16string, kPages + 1> finalNames;
  tempNames[0] = Format(u"%stmp0.csv", {prefix});
  finalNames[0] = Format(u"%s%s%d.csv", {prefix, word, n});
  for (size_t k = 1; k <= kPages; ++k) {
    tempNames[k] = Format(u"%stmp%d.csv", {prefix, static_cast<int>(k)});
    finalNames[k] = Format(u"%s%s%dp%d.csv", {prefix, word, n, static_cast<int>(k)});
  }

  // Every temporary file first: the titling program must never see a mix
  // of old and new pages because one of them could not be written.
  if (!WriteTableCsv(selection, 0, selection.size(), tempNames[0], run, errorText)) return false;
  // Rows from the 51st on appear only in the full table.
  for (size_t k = 1; k <= kPages; ++k) {
    if (!WriteTableCsv(selection, (k - 1) * kPageRows, kPageRows, tempNames[k], run, errorText)) return false;
  }
  // A file that cannot be replaced does not keep the others old; the first
  // failure is reported.
  bool replacedAll = true;
  // Kept apart from errorText because each failed replacement overwrites its message, and the
  // first one has to survive.
  std::u16string replaceError;
  for (size_t k = 0; k <= kPages; ++k) {
    if (!ReplaceFromTemp(tempNames[k], finalNames[k], kReplaceAttempts, replaceError) && replacedAll) {
      replacedAll = false;
      errorText = replaceError;
    }
  }
  return replacedAll;
}

bool WriteStartTables(const CompetitionState& state, std::u16string_view resultPath, const Selection& selection,
                      std::u16string& errorText) {
  std::vector<PlayerRecord> rows;
  if (selection.race) rows = Copies(StartOrder(state, *selection.race, selection.run));
  return WriteTableSet(resultPath, rows, u"Start", selection.run, errorText);
}

bool WriteResultTables(const CompetitionState& state, std::u16string_view resultPath, const Selection& selection,
                       std::u16string& errorText) {
  std::vector<PlayerRecord> rows;
  if (selection.race) rows = Copies(ResultOrder(state, *selection.race, selection.run));
  return WriteTableSet(resultPath, rows, u"Result", selection.run, errorText);
}

int ResultPageCount(const CompetitionState& state, const Selection& selection) {
  if (!selection.race) return 0;
  const size_t rows = ResultOrder(state, *selection.race, selection.run).size();
  // Rounds up: 20 rows give 2, 21 give 3 and none give 0.
  return static_cast<int>((rows + kPageRows - 1) / kPageRows);
}

}  // namespace kv
