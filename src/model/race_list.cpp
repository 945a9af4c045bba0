#include "model/race_list.h"

#include <string_view>

#include "model/file_messages.h"
#include "platform/fs.h"
#include "platform/paths.h"
#include "text/numbers.h"
#include "text/text_file.h"

namespace kv {

namespace {

// Cuts the next field off line: everything up to the first ",", CR or LF.
// False when the line ends before a terminator.
bool NextField(std::u16string_view& line, std::u16string_view& field) {
  const size_t end = line.find_first_of(u",\r\n");
  if (end == std::u16string_view::npos) return false;
  field = line.substr(0, end);
  line.remove_prefix(end + 1);
  return true;
}

}  // namespace

std::u16string DefaultRaceListPath() {
  return FolderPrefix(ExecutablePath()) + u"race.csv";
}

bool ReadRaceList(CompetitionState& state, const std::u16string& path) {
  // Read whole first: a read error must not leave half a race list.
  std::string bytes;
  std::u16string text;
  int error = 0;
  if (ReadWholeFile(path, kMaxInputFileBytes, bytes, error) != ReadStatus::Ok) return false;
  if (!DecodeUnicodeFile(bytes, text, error)) return false;

  TextLines<char16_t> lines(text);
  std::u16string_view line;
  while (lines.NextPiece(line)) {
    // The line is a C string to the scan: a NUL ends it.
    line = line.substr(0, line.find(u'\0'));
    std::u16string_view index, woman, name;
    if (!NextField(line, index) || !NextField(line, woman) || !NextField(line, name)) continue;

    RaceInfo& race = state.Races.emplace_back();
    race.RaceIndex = ReadInt(index);
    race.Woman = ReadInt(woman) != 0;
    race.RaceName = name;
  }
  return !state.Races.empty();
}

}  // namespace kv
