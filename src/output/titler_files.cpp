#include "output/titler_files.h"

#include <cerrno>
#include <cstdint>

#include "model/file_messages.h"
#include "model/points.h"
#include "model/score.h"
#include "platform/fs.h"
#include "text/format.h"
#include "text/numbers.h"
#include "text/text_file.h"

namespace kv {

namespace {

constexpr std::u16string_view kPlayerInfoHeader =
    u"Pos,Rank,BIP,Name,Region,Flag,Speed,Distance,Wind,Score1,Score2,Score,"
    u"Referee1,Referee2,Referee3,Referee4,Referee5\n";

constexpr int kReplaceAttempts = 10;
constexpr int kReplacePauseMilliseconds = 100;

// The prefix ends right after the last separator that is followed by
// something other than a slash or the end, so a trailing separator does
// not start a component of its own. Which characters are slashes is the
// platform's: a backslash is an ordinary name character on Linux.
template <typename IsSeparator, typename IsSlash>
std::u16string PrefixBeforeLastComponent(std::u16string_view setting, IsSeparator isSeparator, IsSlash isSlash) {
  size_t start = 0;
  for (size_t i = 0; i + 1 < setting.size(); ++i) {
    if (isSeparator(setting[i]) && !isSlash(setting[i + 1])) start = i + 1;
  }
  return std::u16string(setting.substr(0, start));
}

void AppendField(std::u16string& line, std::u16string_view text) {
  line.push_back(u',');
  AppendLineSafeText(line, text);
}

}  // namespace

void AppendPlayerLine(std::u16string& line, const PlayerRecord& record, int64_t pos, int run, WindColumn wind) {
  line.append(IntToText(pos));
  AppendField(line, IntToText(record.Rank[run]));
  AppendField(line, IntToText(record.Bip));
  AppendField(line, record.Name);
  AppendField(line, record.Region);
  AppendField(line, record.Flag);
  AppendField(line, record.Speed[run]);
  AppendField(line, record.Distance[run]);
  if (wind == WindColumn::With) AppendField(line, record.Wind[run]);
  // The score columns are the same whatever run is selected.
  const ScoreColumns score = ScoreColumnsOf(record);
  for (const int32_t points : {score.RunOne, score.RunTwo, score.Total}) {
    line.push_back(u',');
    AppendPointsText(line, points);
  }
  for (const std::u16string& mark : record.Referee[run]) AppendField(line, mark);
  line.push_back(u'\n');
}

std::u16string ResultDirPrefixPosix(std::u16string_view setting) {
  const auto isSlash = [](char16_t c) { return c == u'/'; };
  return PrefixBeforeLastComponent(setting, isSlash, isSlash);
}

std::u16string ResultDirPrefixWindows(std::u16string_view setting) {
  return PrefixBeforeLastComponent(
      setting, [](char16_t c) { return c == u'\\' || c == u'/' || c == u':'; },
      [](char16_t c) { return c == u'\\' || c == u'/'; });
}

std::u16string ResultDirPrefix(std::u16string_view setting) {
  return NativePathStyle() == PathStyle::Windows ? ResultDirPrefixWindows(setting) : ResultDirPrefixPosix(setting);
}

bool ReplaceFromTemp(const std::u16string& tempName, const std::u16string& targetName, int attempts,
                     std::u16string& errorText) {
  // The rename replaces the target in one step, so the titling program
  // always finds either the old file or the complete new one. Only a
  // failure that can clear by itself (a reader holding the target) is
  // worth a pause on the window's thread; any other fails at once.
  int error = 0;
  for (int attempt = 1;; ++attempt) {
    if (RenameFile(tempName, targetName, error)) return true;
    if (attempt >= attempts || !IsTransientReplaceError(error)) break;
    SleepMilliseconds(kReplacePauseMilliseconds);
  }
  // A stale temporary file must not be mistaken for news by the next write.
  int ignored = 0;
  RemoveFile(tempName, ignored);
  errorText = CantWriteMessage(targetName, error);
  return false;
}

bool WriteTitlerFile(const std::u16string& fileName, std::u16string_view text, std::u16string& errorText) {
  // The temporary name is ours: whatever bears it (a file left by a failed
  // write, or a link planted there) is removed, and the file is created
  // new, so nothing is ever written through a link.
  int error = 0;
  if (!RemoveFile(fileName, error) && error != ENOENT) {
    // A folder in the way, or a folder that denies us.
    errorText = CantCreateMessage(fileName, error);
    return false;
  }
  switch (WriteNewFile(fileName, Utf16FileBytes(text), /*syncToDisk=*/false, error)) {
    case WriteStatus::Ok:
      return true;
    case WriteStatus::CreateFailed:
      errorText = CantCreateMessage(fileName, error);
      return false;
    case WriteStatus::WriteFailed:
      break;
  }
  errorText = CantWriteMessage(fileName, error);
  return false;
}

bool WritePlayerInfoCsv(const PlayerRecord& record, const std::u16string& fileName, int run,
                        std::u16string& errorText) {
  std::u16string text;
  text.reserve(512);
  text.append(kPlayerInfoHeader);
  AppendPlayerLine(text, record, record.Pos, run, WindColumn::With);
  return WriteTitlerFile(fileName, text, errorText);
}

bool SavePlayerInfo(const CompetitionState& state, const WindowServices& window, const PlayerRecord& record,
                    PlayerFile which, std::u16string& errorText) {
  const std::u16string prefix = ResultDirPrefix(state.ResultPath);
  const std::u16string tempName = Format(u"%stmp.csv", {prefix});
  const std::u16string targetName =
      Format(u"%s%s.csv", {prefix, which == PlayerFile::Last ? u"Last" : u"Current"});

  if (!WritePlayerInfoCsv(record, tempName, SelectedRun(window), errorText)) return false;
  return ReplaceFromTemp(tempName, targetName, kReplaceAttempts, errorText);
}

void SaveAsLastClicked(const CompetitionState& state, WindowServices& window) {
  if (state.Last == nullptr) return;
  std::u16string errorText;
  if (!SavePlayerInfo(state, window, *state.Last, PlayerFile::Last, errorText)) {
    window.ShowMessage(errorText, u"Save Last Player Info", MessageIcon::Error);
  }
}

}  // namespace kv
