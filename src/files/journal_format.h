#pragma once
// The journal's two files on disk, on memory (journal.h moves them).
//
// The log: records one after another, each
//   [u32 LE length of body][body][u32 LE CRC-32 of body]
//   body = [u8 kind][i64 LE unix milliseconds][payload]
// The first record is the header: kind 0, payload "KVJL" and the u64 LE
// generation of the snapshot the log follows. The second is the stop mark:
// kind 0, payload "KVJS", its time 0 while the journal writes; when the
// journal stops, the time it stopped is written over it in place, which
// needs no new space on a full disk. Reading stops at the first
// record that is cut short, whose length is absurd or whose CRC fails: a
// killed process or a power cut leaves at most one torn record at the end.
//
// The snapshot: UTF-16LE with its mark and CR LF, as the project file is,
//   #kv-journal 2;<generation>;<raceItem>;<run2>;<current>;<last>;<onHill>;<timeMs>
//   #kv-state;<the caller's state, two hex digits a byte>
//   one project line per competitor, in list order
//   #kv-end;<competitors>;<CRC-32 of the text before this line, 8 hex digits>
// The CRC is over the lines as UTF-16LE units with "\n" line ends (the
// text as read back). The marker lines have no comma, so the project
// loader skips them: a snapshot opens as a project file. Version 1 had no
// state line; it still reads, with an empty state.
#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <vector>

#include "model/player_record.h"

namespace kv {

inline constexpr char16_t kJournalSnapshotName[] = u"competition.snapshot";
inline constexpr char16_t kJournalLogName[] = u"competition.log";

// A longer body is taken for garbage: the length field itself was torn.
inline constexpr uint32_t kMaxJournalBody = uint32_t{16} << 20;
// Kind, time; the frame adds length and CRC.
inline constexpr size_t kJournalBodyHead = 1 + 8;
inline constexpr size_t kJournalFrame = 4 + 4;

struct JournalRecord {
  uint8_t kind = 0;
  int64_t timeMs = 0;
  std::string payload;

  bool operator==(const JournalRecord&) const = default;
};

// What the snapshot keeps beside the competitors.
struct JournalExtras {
  int32_t raceItem = -1;  // the selected position of the race list
  bool run2 = false;
  // List positions of CompetitionState's Current, Last and OnHill; -1 none.
  int32_t current = -1;
  int32_t last = -1;
  int32_t onHill = -1;
  int64_t timeMs = 0;       // when the snapshot was taken
  uint64_t generation = 0;  // the log that follows it carries the same
  std::string callerState;  // the caller's own bytes, kept as they are

  bool operator==(const JournalExtras&) const = default;
};

// Appends one framed record to out. False (out unchanged) when the payload
// is too large for a record.
bool AppendJournalRecord(std::string& out, uint8_t kind, int64_t timeMs, std::string_view payload);
// The log's first two records: the header and the stop mark, not stopped.
void AppendJournalLogHeader(std::string& out, uint64_t generation, int64_t timeMs);
// Where the stop mark starts, and the mark saying the journal stopped at
// stoppedAtMs, to be written there in place.
inline constexpr size_t kJournalStopMarkOffset = kJournalFrame + kJournalBodyHead + 4 + 8;
std::string JournalStopMark(int64_t stoppedAtMs);
// The header and the stop mark: what a new log starts with.
inline constexpr size_t kJournalLogStartBytes = kJournalStopMarkOffset + kJournalFrame + kJournalBodyHead + 4;

struct JournalLog {
  bool hasHeader = false;   // false: no generation, no records
  uint64_t generation = 0;
  int64_t headerTimeMs = 0;
  // When the journal stopped writing this log; 0 when it did not (or the
  // log is of a version without the mark). A mark torn while it was
  // written says the journal stopped; its time is then the last good one.
  int64_t stoppedAtMs = 0;
  std::vector<JournalRecord> records;  // after the header
  size_t goodBytes = 0;                // the header and records kept
  size_t droppedBytes = 0;             // the torn tail after them
};
JournalLog ParseJournalLog(std::string_view bytes);

// The competitors' lines, made where the competition lives; the rest of
// the file (JournalSnapshotFile) where the journal writes.
std::u16string JournalSnapshotBody(const std::list<PlayerRecord>& players);
std::string JournalSnapshotFile(std::u16string_view body, const JournalExtras& extras);
std::string JournalSnapshotBytes(const std::list<PlayerRecord>& players, const JournalExtras& extras);
// False for anything but a whole snapshot (torn, altered, not one).
bool ParseJournalSnapshot(std::string_view bytes, std::list<PlayerRecord>& players, JournalExtras& extras);

}  // namespace kv
