#include "files/project_file.h"

#include <array>
#include <cerrno>

#include "model/file_messages.h"
#include "model/points.h"
#include "platform/fs.h"
#include "text/format.h"
#include "text/numbers.h"
#include "text/text_file.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace kv {
namespace {

constexpr size_t kFieldCount = 28;
constexpr size_t kRequiredSeparators = 8;

bool IsProjectSeparator(char16_t c) { return c == u',' || c == u'\r' || c == u'\n'; }

void AppendText(std::u16string& line, std::u16string_view text) {
  line.push_back(u',');
  line.append(text);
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

// Saving goes through a temporary file beside the project, so the rename
// stays within one file system and is atomic. A file of the operator's that
// happens to carry the name is never overwritten.
std::u16string TemporaryNameFor(const std::u16string& target) {
  std::u16string name = target + u".tmp";
  for (int n = 1; PathExists(name) && n < 1000; ++n) name = Format(u"%s.%d.tmp", {target, n});
  return name;
}

// Saving replaces the project by a rename, which would go through a
// write-protected project file; refuse it as opening it for writing would.
bool TargetRefusesWriting(const std::u16string& path, int& error) {
#ifdef _WIN32
  // The replacing move itself fails on a read-only file there.
  (void)path;
  (void)error;
  return false;
#else
  const std::string native = NativePath(path);
  if (::access(native.c_str(), F_OK) != 0) return false;
  if (::access(native.c_str(), W_OK) == 0) return false;
  error = errno;
  return true;
#endif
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

bool SaveProject(CompetitionState& state, const std::u16string& path, std::u16string& errorText) {
  int error = 0;
  if (TargetRefusesWriting(path, error)) {
    errorText = CantCreateMessage(path, error);
    return false;
  }
  // The old project stays whole until the new one is complete on disk: a
  // full disk or a pulled stick must not cost the only copy of the
  // competition.
  // Writing in place went through a symbolic link; so does the rename.
  const std::u16string target = ResolveLinks(path);
  const std::u16string temp = TemporaryNameFor(target);
  Utf16TextWriter writer;
  if (!writer.Open(temp, error)) {
    errorText = CantCreateMessage(path, error);
    return false;
  }
  std::u16string line;
  for (const PlayerRecord& record : state.Players) {
    line.clear();
    AppendProjectLine(line, record);
    line.push_back(u'\n');
    if (!writer.Write(line)) break;
  }
  int ignored = 0;
  if (!writer.Close(error, /*syncToDisk=*/true)) {
    RemoveFile(temp, ignored);
    errorText = CantWriteMessage(path, error);
    return false;
  }
  CopyFileMode(target, temp);
  if (!RenameFile(temp, target, error)) {
    RemoveFile(temp, ignored);
    errorText = CantCreateMessage(path, error);
    return false;
  }
  state.ProjectPath = path;
  return true;
}

bool LoadProject(CompetitionState& state, const std::u16string& path, std::u16string& errorText,
                 const std::function<void()>& refresh) {
  UnicodeTextReader reader;
  int error = 0;
  if (!reader.Open(path, error)) {
    errorText = CantOpenMessage(path, error);
    return false;
  }
  state.ProjectPath = path;
  state.ClearPlayers();
  std::u16string line;
  while (reader.ReadLine(line)) {
    // Parsed in place: the texts are allocated once, in the list.
    if (!ParseProjectLine(line, state.Players.emplace_back())) state.Players.pop_back();
  }
  reader.Close();
  if (refresh) refresh();
  return true;
}

}  // namespace kv
