#include "output/tables.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "model/orders.h"
#include "output/titler_files.h"
#include "text/format.h"

namespace kv {
namespace {

constexpr std::u16string_view kTableHeader =
    u"Pos,Rank,BIP,Name,Region,Flag,Speed,Distance,Score1,Score2,Score,"
    u"Referee1,Referee2,Referee3,Referee4,Referee5\n";

constexpr size_t kPages = 5;
constexpr size_t kPageRows = 10;
constexpr int kReplaceAttempts = 5;

// Copies of the records in order, of the selected race; none without one.
template <typename Order>
std::vector<PlayerRecord> Select(const CompetitionState& state, const WindowServices& window, Order order) {
  std::vector<PlayerRecord> selection;
  const std::optional<int32_t> race = SelectedRace(state, window);
  if (!race) return selection;
  for (const PlayerRecord* record : order(state, *race)) selection.push_back(*record);
  return selection;
}

}  // namespace

bool WriteTableCsv(const std::vector<PlayerRecord>& selection, size_t first, size_t count,
                   const std::u16string& fileName, int run, std::u16string& errorText) {
  std::u16string text(kTableHeader);
  for (size_t i = first; i < first + count; ++i) {
    if (i < selection.size()) {
      // Pos is the row number in the whole selection, not the start position.
      AppendPlayerLine(text, selection[i], static_cast<int64_t>(i) + 1, run, WindColumn::Without);
    } else {
      text.push_back(u'\n');
    }
  }
  return WriteTitlerFile(fileName, text, errorText);
}

bool WriteTableSet(const CompetitionState& state, const std::vector<PlayerRecord>& selection, std::u16string_view word,
                   int run, std::u16string& errorText) {
  const std::u16string prefix = ResultDirPrefix(state.ResultPath);
  const int n = run + 1;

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
  for (size_t k = 1; k <= kPages; ++k) {
    if (!WriteTableCsv(selection, (k - 1) * kPageRows, kPageRows, tempNames[k], run, errorText)) return false;
  }
  // A file that cannot be replaced does not keep the others old; the first
  // failure is reported.
  bool replacedAll = true;
  std::u16string replaceError;
  for (size_t k = 0; k <= kPages; ++k) {
    if (!ReplaceFromTemp(tempNames[k], finalNames[k], kReplaceAttempts, replaceError) && replacedAll) {
      replacedAll = false;
      errorText = replaceError;
    }
  }
  return replacedAll;
}

bool SaveStartTables(const CompetitionState& state, WindowServices& window, std::u16string& errorText) {
  const int run = SelectedRun(window);
  const std::vector<PlayerRecord> selection = Select(
      state, window, [run](const CompetitionState& s, int32_t race) { return StartOrder(s, race, run); });
  return WriteTableSet(state, selection, u"Start", run, errorText);
}

bool SaveResultTables(const CompetitionState& state, WindowServices& window, std::u16string& errorText) {
  const int run = SelectedRun(window);
  const std::vector<PlayerRecord> selection = Select(
      state, window, [run](const CompetitionState& s, int32_t race) { return ResultOrder(s, race, run); });
  // Shown before writing, so the operator sees the count even if a file fails.
  window.SetPageCount(static_cast<int>((selection.size() + kPageRows - 1) / kPageRows));
  return WriteTableSet(state, selection, u"Result", run, errorText);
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

}  // namespace kv
