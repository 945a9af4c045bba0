#include "output/titler_files.h"

#include <cerrno>
#include <cstdint>

#include "model/file_messages.h"
#include "model/points.h"
#include "model/score.h"
#include "platform/fs.h"
#include "platform/paths.h"
#include "text/format.h"
#include "text/numbers.h"
#include "text/text_file.h"

namespace kv {

namespace {


constexpr int kReplacePauseMilliseconds = 100;

void AppendField(std::u16string& line, std::u16string_view text) {
  line.push_back(u',');
  AppendLineSafeText(line, text);
}

}  // namespace

void AppendTableHeader(std::u16string& text, WindColumn wind) {
  text.append(u"Pos,Rank,BIP,Name,Region,Flag,Speed,Distance,");
  if (wind == WindColumn::With) text.append(u"Wind,");
  text.append(u"Score1,Score2,Score,Referee1,Referee2,Referee3,Referee4,Referee5\n");
}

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
  AppendTableHeader(text, WindColumn::With);
  AppendPlayerLine(text, record, record.Pos, run, WindColumn::With);
  return WriteTitlerFile(fileName, text, errorText);
}

SaveStatus SavePlayerFile(std::u16string_view resultPath, const PlayerRecord& record, int run, PlayerFile which,
                          std::u16string& errorText) {
  const std::u16string prefix = FolderPrefix(resultPath);
  const std::u16string tempName = Format(u"%stmp.csv", {prefix});
  const std::u16string targetName =
      Format(u"%s%s.csv", {prefix, which == PlayerFile::Last ? u"Last" : u"Current"});

  if (!WritePlayerInfoCsv(record, tempName, run, errorText)) return SaveStatus::Failed;
  int error = 0;
  if (RenameFile(tempName, targetName, error)) return SaveStatus::Saved;
  // tmp.csv is shared by both files: the next try writes it anew from the
  // jumper of that moment.
  int ignored = 0;
  RemoveFile(tempName, ignored);
  errorText = CantWriteMessage(targetName, error);
  return IsTransientReplaceError(error) ? SaveStatus::Held : SaveStatus::Failed;
}

bool SavePlayerInfo(std::u16string_view resultPath, const PlayerRecord& record, int run, PlayerFile which,
                    std::u16string& errorText) {
  return SavePlayerFile(resultPath, record, run, which, errorText) == SaveStatus::Saved;
}

}  // namespace kv
