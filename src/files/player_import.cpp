#include "files/player_import.h"

#include <algorithm>
#include <array>
#include <optional>

#include "model/file_messages.h"
#include "text/numbers.h"
#include "text/text_file.h"
#include "text/utf.h"

#ifdef _WIN32
#include <windows.h>
#endif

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

// Linux has no ANSI code page. Start lists come from today's tools in UTF-8
// and from older Windows tools in Windows-1252; a field that is valid UTF-8
// is almost never meant as Windows-1252, so each field picks its own.
void DecodeAnsiText(std::string_view bytes, std::u16string& into) {
  into.clear();
#ifdef _WIN32
  if (bytes.empty()) return;
  const int length = static_cast<int>(bytes.size());
  const int wide = MultiByteToWideChar(CP_THREAD_ACP, 0, bytes.data(), length, nullptr, 0);
  if (wide <= 0) return;
  into.resize(static_cast<size_t>(wide));
  MultiByteToWideChar(CP_THREAD_ACP, 0, bytes.data(), length, reinterpret_cast<wchar_t*>(into.data()), wide);
#else
  if (IsValidUtf8(bytes)) {
    AppendUtf8AsUtf16(bytes, into);
  } else {
    into = Windows1252ToUtf16(bytes);
  }
#endif
}

ColumnMap ReadColumnMap(std::string_view header) {
  ColumnMap map{};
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
                   const std::function<void()>& refresh) {
  ByteTextReader reader;
  int error = 0;
  if (!reader.Open(path, error)) {
    errorText = CantOpenMessage(path, error);
    return false;
  }
  // Kept even when the file turns out unreadable: the dialog reopens there.
  state.PlayersCsvPath = path;

  std::string line;
  if (!reader.ReadLine(line)) {
    // An empty file is no read error: 0, as a clean end of file leaves it.
    errorText = CantReadMessage(path, reader.ReadError());
    return false;
  }
  const ColumnMap map = ReadColumnMap(line);

  state.ClearPlayers();
  while (reader.ReadLine(line)) {
    // Built in place; every field not read from the file stays empty.
    if (!ReadRow(line, map, state.Players.emplace_back())) state.Players.pop_back();
  }
  reader.Close();
  if (refresh) refresh();
  return true;
}

}  // namespace kv
