#pragma once
// What the controller keeps in the competition journal, and the rebuild of
// a competition from it. Every change is recorded before it takes effect:
// a received block with the selection it is parsed with, the operator's
// selection, a Player Info change, "Select as Current", the start and the
// end of a connection, and a clean Exit. Imports and loads are snapshots.
// Beside them, what Current.csv and Last.csv were written from, so that a
// restore leaves the titling program's files as they were.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "files/journal.h"
#include "model/competition_state.h"

namespace kv {

enum class JournalKind : uint8_t {
  Block = 1,            // race (present, RaceIndex), run, then the bytes
  Selection = 2,        // the race list's position, Run2
  PlayerEdit = 3,       // list position, then the record as a project line
  SelectAsCurrent = 4,  // list position
  ConnectionStart = 5,
  ConnectionEnd = 6,
  Exit = 7,
  // Written once the file is in place, not before: it says what the file
  // holds. Run, then the record as written; LastFile without them: the
  // write due at the end of a jump ended without a file.
  LastFile = 8,
  // Whether the write caught up with Current (the status loop's), then run
  // and record.
  CurrentFile = 9,
};

// What Current.csv or Last.csv was last written from.
struct PlayerFileCopy {
  PlayerRecord record;
  int run = 0;

  bool operator==(const PlayerFileCopy&) const = default;
};

// What the controller carries beside the competitors and the selection:
// a snapshot keeps it (JournalExtras::callerState), a rebuild goes on from
// it and gives it back as it stands after the log.
struct CallerState {
  std::string parser;  // ScoringStreamParser::SaveState
  std::optional<PlayerFileCopy> lastFile;
  std::optional<PlayerFileCopy> currentFile;
  // A jump ended and its Last.csv write has not run yet.
  bool lastFileDue = false;
  // Current moved since the status loop last wrote Current.csv.
  bool currentFileDue = false;

  bool operator==(const CallerState&) const = default;
};

std::string CallerStateBytes(const CallerState& state);
// Bytes that are not a whole CallerState of a known layout give the
// default one (a fresh parser, no file known), and false.
bool ParseCallerState(std::string_view bytes, CallerState& state);

// Into out, which the feed reuses from block to block.
void BlockPayload(const Selection& selection, const unsigned char* data, size_t count, std::string& out);
std::string SelectionPayload(int32_t raceItem, bool run2);
std::string PlayerEditPayload(int32_t position, const PlayerRecord& record);
std::string PositionPayload(int32_t position);
// written: none when the due write ended without a file.
std::string LastFilePayload(const PlayerFileCopy* written);
std::string CurrentFilePayload(const PlayerFileCopy& written, bool caughtUp);

// Position of record in the list; -1 when it is not there.
int32_t ListPosition(const CompetitionState& state, const PlayerRecord* record);

// A competition rebuilt from a journal, beside the live one.
struct RebuiltCompetition {
  CompetitionState state;
  int32_t raceItem = -1;
  bool run2 = false;
  int64_t timeMs = 0;  // of the last thing recorded
  bool endedCleanly = false;
  size_t competitors = 0;
  size_t withResults = 0;
  // The controller's own state as the last thing recorded left it.
  CallerState carried;
};

// Loads the snapshot (the parser from its caller state) and feeds the
// logged records through the same parser as live, with no cue, no box and
// no file written. races: the race list.
std::unique_ptr<RebuiltCompetition> RebuildCompetition(const JournalContents& contents,
                                                       const std::vector<RaceInfo>& races);

// "Kestrelview did not end normally. Restore the competition as it was at
// 14:03:22 (48 competitors, 31 with results)?"; with the time the journal
// stopped when it had (stoppedAtMs not 0), saying that results after it
// are missing.
std::u16string RestoreQuestion(const RebuiltCompetition& rebuilt, int64_t stoppedAtMs = 0);

}  // namespace kv
