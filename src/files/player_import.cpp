#include "files/player_import.h"

#include <algorithm>
#include <array>
#include <list>
#include <optional>
#include <utility>

#include "model/file_messages.h"
#include "platform/fs.h"
#include "text/numbers.h"
#include "text/text_file.h"

namespace kv {
namespace {

constexpr size_t kMaxFields = 24;

// The seven columns, in the order a header field is tested against them.
enum Column : int { kNumber, kRegion, kName, kFlag, kWoman, kRace, kPos, kColumnCount };
constexpr std::array<std::string_view, kColumnCount> kColumnNames = {"Number", "Region", "Name", "Flag",
                                                                     "Woman",  "Race",   "Pos"};

using ColumnMap = std::array<std::optional<Column>, kMaxFields>;

bool IsSeparator(char c) { return c == ',' || c == ';' || c == '\t'; }

// Splits one line (or piece of an over-long line) and calls onField with the
// index and value of each of its first 24 fields. A field counts only when a
// separator, CR or LF ends it; a quote opens a value up to the next same
// quote but does not protect separators.
template <typename OnField>
void SplitFields(std::string_view line, OnField onField) {
  // The line text ends at a NUL byte, as it would for a C string.
  line = line.substr(0, line.find('\0'));
  size_t pos = 0;
  for (size_t index = 0; index < kMaxFields; ++index) {
    char quote = 0;
    if (pos < line.size() && (line[pos] == '"' || line[pos] == '\'')) quote = line[pos++];
    const size_t start = pos;
    size_t valueEnd = std::string_view::npos;
    size_t end = start;
    for (; end < line.size(); ++end) {
      const char c = line[end];
      if (c == '\n' || c == '\r' || IsSeparator(c)) break;
      if (quote != 0 && c == quote) {
        valueEnd = end;
        quote = 0;
      }
    }
    if (end >= line.size()) return;  // unterminated: dropped
    onField(index, line.substr(start, std::min(valueEnd, end) - start));
    pos = end + 1;
  }
}

// A line that does not fit one read of the line buffer. Its pieces would
// each import as a row of their own, so it is dropped whole.
bool IsOverLong(std::string_view line) { return line.size() > TextLines<char>::kMaxPiece; }

bool IsBlank(std::string_view line) { return line.empty() || line == "\n"; }

ColumnMap ReadColumnMap(std::string_view header) {
  ColumnMap map{};
  if (IsOverLong(header)) return map;
  SplitFields(header, [&map](size_t index, std::string_view field) {
    for (int column = 0; column < kColumnCount; ++column) {
      if (MatchColumnName(field, kColumnNames[static_cast<size_t>(column)])) {
        map[index] = static_cast<Column>(column);
        break;
      }
    }
  });
  return map;
}

bool NamesEveryColumn(const ColumnMap& map) {
  std::array<bool, kColumnCount> named{};
  for (const auto& role : map) {
    if (role) named[*role] = true;
  }
  return std::find(named.begin(), named.end(), false) == named.end();
}

// Fills record from a data row; false unless exactly seven of its fields
// fall in named columns. A column the header repeats takes the value of its
// later field; a column it lacks stays empty.
bool ReadRow(std::string_view line, const ColumnMap& map, PlayerRecord& record) {
  std::array<std::string_view, kColumnCount> values{};
  int count = 0;
  SplitFields(line, [&](size_t index, std::string_view field) {
    if (!map[index]) return;
    values[*map[index]] = field;
    ++count;
  });
  if (count != kColumnCount) return false;

  record.Bip = ReadInt(values[kNumber]);
  DecodeAnsiText(values[kRegion], record.Region);
  DecodeAnsiText(values[kName], record.Name);
  DecodeAnsiText(values[kFlag], record.Flag);
  record.Woman = ReadInt(values[kWoman]) != 0 ? 1 : 0;
  record.Race = ReadInt(values[kRace]);
  record.Pos = ReadInt(values[kPos]);
  return true;
}

}  // namespace

bool MatchColumnName(std::string_view field, std::string_view name) {
  const size_t at = field.find(name);
  if (at == std::string_view::npos) return false;
  if (at != 0 && field[at - 1] != ':') return false;
  return at + name.size() == field.size();
}

bool ImportPlayers(CompetitionState& state, const std::u16string& path, std::u16string& errorText,
                   const std::function<void()>& refresh, bool* opened, const EmptyListQuestion& mayEmpty) {
  std::string bytes;
  int error = 0;
  const ReadStatus status = ReadWholeFile(path, kMaxInputFileBytes, bytes, error);
  if (opened != nullptr) *opened = false;
  if (status == ReadStatus::OpenFailed) {
    errorText = CantOpenMessage(path, error);
    return false;
  }
  if (opened != nullptr) *opened = true;
  if (status != ReadStatus::Ok) {
    errorText = CantReadMessage(path, error);
    return false;
  }

  TranslateCrLf(bytes);
  TextLines<char> lines(bytes);
  std::string_view line;
  if (!lines.NextLine(line)) {
    errorText = EmptyFileMessage(path);
    return false;
  }
  const ColumnMap map = ReadColumnMap(line);

  // The list is replaced only by a file that holds competitors, or by a
  // valid header with nothing under it: a wrong file must not cost the
  // competition.
  std::list<PlayerRecord> players;
  bool hasRows = false;
  while (lines.NextLine(line)) {
    hasRows = hasRows || !IsBlank(line);
    if (IsOverLong(line)) continue;
    // Built in place; every field not read from the file stays empty.
    if (!ReadRow(line, map, players.emplace_back())) players.pop_back();
  }
  if (players.empty() && (hasRows || !NamesEveryColumn(map))) {
    errorText = NoCompetitorsMessage(path);
    return false;
  }
  if (!MayReplaceWith(state, players, mayEmpty)) return true;
  state.ReplacePlayers(std::move(players), refresh);
  return true;
}

}  // namespace kv
