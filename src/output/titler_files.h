#pragma once
// Current.csv and Last.csv, and the conventions every file for the titling
// program follows: folder of the result path, UTF-16LE with mark and CR LF,
// write to a temporary name then move over the target.
#include <cstdint>
#include <string>
#include <string_view>

#include "model/competition_state.h"

namespace kv {

enum class PlayerFile { Current, Last };

// Moves tempName over targetName. A failure that may clear by itself is
// tried again, up to attempts tries with 100 ms pauses between them; any
// other fails at once. On failure tempName is removed and errorText is the
// "Can't write file" message for targetName.
bool ReplaceFromTemp(const std::u16string& tempName, const std::u16string& targetName, int attempts,
                     std::u16string& errorText);


// Appends one data line of a titler file with its "\n": Pos, then run's
// Rank, BIP, Name, Region, Flag, Speed, Distance, Wind (Current/Last only),
// the three score columns and run's five judges' marks.
enum class WindColumn { Without, With };
void AppendPlayerLine(std::u16string& line, const PlayerRecord& record, int64_t pos, int run, WindColumn wind);

// Appends the header line of that layout: the Current/Last files have the
// Wind column, the tables not.
void AppendTableHeader(std::u16string& text, WindColumn wind);

// Creates fileName new with text (anything bearing the name is removed
// first, and a link is never written through). False with the "Can't
// create" or "Can't write" message when it fails; a file that could not be
// written whole is removed.
bool WriteTitlerFile(const std::u16string& fileName, std::u16string_view text, std::u16string& errorText);

// Header and data line of the Current/Last layout, with run's values.
bool WritePlayerInfoCsv(const PlayerRecord& record, const std::u16string& fileName, int run, std::u16string& errorText);

// How a write of Current.csv or Last.csv ended.
enum class SaveStatus {
  Saved,
  // Another program holds the target (a reader without delete sharing on
  // Windows): worth another try soon, from a timer, never a pause here.
  Held,
  Failed,
};

// Writes tmp.csv in the result folder and moves it over Current.csv or
// Last.csv, in one try that never waits. Held or Failed: errorText is set,
// the target is untouched and tmp.csv is gone.
SaveStatus SavePlayerFile(std::u16string_view resultPath, const PlayerRecord& record, int run, PlayerFile which,
                          std::u16string& errorText);
// The same, true when the file is in place.
bool SavePlayerInfo(std::u16string_view resultPath, const PlayerRecord& record, int run, PlayerFile which,
                    std::u16string& errorText);

}  // namespace kv
