#include "files/project_file.h"

#include <array>
#include <cerrno>
#include <list>
#include <utility>

#include "model/file_messages.h"
#include "model/points.h"
#include "platform/fs.h"
#include "text/format.h"
#include "text/numbers.h"
#include "text/text_file.h"

namespace kv {
namespace {

constexpr size_t kFieldCount = 28;
constexpr size_t kRequiredSeparators = 8;

bool IsProjectSeparator(char16_t c) { return c == u',' || c == u'\r' || c == u'\n'; }

void AppendText(std::u16string& line, std::u16string_view text) {
  line.push_back(u',');
  AppendLineSafeText(line, text);
}

void AppendNumber(std::u16string& line, int32_t value) {
  line.push_back(u',');
  line.append(IntToText(value));
}

void AppendProjectLine(std::u16string& line, const PlayerRecord& record) {
  line.append(IntToText(record.Bip));
  AppendText(line, record.Region);
  AppendText(line, record.Flag);
  AppendText(line, record.Name);
  AppendNumber(line, record.Woman != 0 ? 1 : 0);
  AppendNumber(line, record.Race);
  AppendNumber(line, record.Pos);
  AppendText(line, record.TcpName);
  for (int run = 0; run < 2; ++run) {
    AppendText(line, record.Speed[run]);
    AppendText(line, record.Distance[run]);
    AppendText(line, record.Wind[run]);
    AppendNumber(line, record.Rank[run]);
    line.push_back(u',');
    AppendPointsText(line, record.Points[run]);
  }
  for (const auto& run : record.Referee) {
    for (const std::u16string& mark : run) AppendText(line, mark);
  }
}

constexpr int kTemporaryNames = 1000;

// Saving goes through a temporary file beside the project, so the rename
// stays within one file system and is atomic. The first free name of
// <project>.tmp, <project>.1.tmp ... is created new: a file of the
// operator's that happens to carry one of them is never touched.
WriteStatus WriteTemporaryFile(const std::u16string& target, std::string_view bytes, std::u16string& temp,
                               int& error) {
  WriteStatus status = WriteStatus::CreateFailed;
  for (int n = 0; n < kTemporaryNames; ++n) {
    temp = n == 0 ? target + u".tmp" : Format(u"%s.%d.tmp", {target, n});
    status = WriteNewFile(temp, bytes, /*syncToDisk=*/true, error);
    if (status != WriteStatus::CreateFailed || error != EEXIST) break;
  }
  return status;
}

}  // namespace

std::u16string ProjectLine(const PlayerRecord& record) {
  std::u16string line;
  AppendProjectLine(line, record);
  return line;
}

bool ParseProjectLine(std::u16string_view line, PlayerRecord& record) {
  // The line text ends at a NUL, as it would for a C string.
  line = line.substr(0, line.find(u'\0'));
  if (line.empty()) return false;

  std::array<std::u16string_view, kFieldCount> fields{};
  size_t pos = 0;
  for (size_t i = 0; i < kFieldCount && pos <= line.size(); ++i) {
    size_t end = pos;
    while (end < line.size() && !IsProjectSeparator(line[end])) ++end;
    if (end == line.size() && i < kRequiredSeparators) return false;
    fields[i] = line.substr(pos, end - pos);
    pos = end + 1;
  }

  size_t f = 0;
  const auto text = [&fields, &f](std::u16string& into) { into.assign(fields[f++]); };
  const auto number = [&fields, &f] { return ReadInt(fields[f++]); };
  record.Bip = number();
  text(record.Region);
  text(record.Flag);
  text(record.Name);
  record.Woman = number() != 0 ? 1 : 0;
  record.Race = number();
  record.Pos = number();
  text(record.TcpName);
  for (int run = 0; run < 2; ++run) {
    text(record.Speed[run]);
    text(record.Distance[run]);
    text(record.Wind[run]);
    record.Rank[run] = number();
    record.Points[run] = TextToPoints(fields[f++]);
  }
  for (auto& run : record.Referee) {
    for (std::u16string& mark : run) text(mark);
  }
  return true;
}

bool SaveProject(const CompetitionState& state, const std::u16string& path, std::u16string& errorText) {
  // Saving replaces the project by a rename, which would go through a
  // write-protected project file; refuse it as opening it for writing would.
  int error = 0;
  if (ExistingFileRefusesWriting(path, error)) {
    errorText = CantCreateMessage(path, error);
    return false;
  }
  std::u16string text;
  for (const PlayerRecord& record : state.Players) {
    AppendProjectLine(text, record);
    text.push_back(u'\n');
  }
  // The old project stays whole until the new one is complete on disk: a
  // full disk or a pulled stick must not cost the only copy of the
  // competition. Writing in place went through a symbolic link; so does
  // the rename.
  const std::u16string target = ResolveLinks(path);
  std::u16string temp;
  switch (WriteTemporaryFile(target, Utf16FileBytes(text), temp, error)) {
    case WriteStatus::Ok:
      break;
    case WriteStatus::CreateFailed:
      errorText = CantCreateMessage(path, error);
      return false;
    case WriteStatus::WriteFailed:
      errorText = CantWriteMessage(path, error);
      return false;
  }
  CopyFileMode(target, temp);
  if (!RenameFile(temp, target, error)) {
    int ignored = 0;
    RemoveFile(temp, ignored);
    errorText = CantCreateMessage(path, error);
    return false;
  }
  return true;
}

bool LoadProject(CompetitionState& state, const std::u16string& path, std::u16string& errorText,
                 const std::function<void()>& refresh, const EmptyListQuestion& mayEmpty) {
  std::string bytes;
  int error = 0;
  switch (ReadWholeFile(path, kMaxInputFileBytes, bytes, error)) {
    case ReadStatus::Ok:
      break;
    case ReadStatus::OpenFailed:
      errorText = CantOpenMessage(path, error);
      return false;
    case ReadStatus::ReadFailed:
      errorText = CantReadMessage(path, error);
      return false;
  }
  std::u16string text;
  if (!DecodeUnicodeFile(bytes, text, error)) {
    // A UTF-16BE file is refused as the runtime refuses it at opening.
    errorText = CantOpenMessage(path, error);
    return false;
  }
  bytes = std::string();

  std::list<PlayerRecord> players;
  TextLines<char16_t> lines(text);
  std::u16string_view line;
  while (lines.NextPiece(line)) {
    // Parsed in place: the texts are allocated once, in the list.
    if (!ParseProjectLine(line, players.emplace_back())) players.pop_back();
  }
  // A file with content but not one competitor is not a project (garbage,
  // or UTF-16BE without its mark); only an empty file or a bare mark is
  // the empty list.
  if (players.empty() && !text.empty()) {
    errorText = NoCompetitorsMessage(path);
    return false;
  }
  if (!MayReplaceWith(state, players, mayEmpty)) return true;
  state.ReplacePlayers(std::move(players), refresh);
  return true;
}

}  // namespace kv
