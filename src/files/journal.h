#pragma once
// The competition journal: a snapshot of the competition and a log of what
// happened after it, in a folder of their own, so that a killed process or a
// power cut loses nothing. The journal stores; it does not know what its
// records mean. The caller decides what to record and replays it.
//
// Files (journal_format.h has their layout): competition.snapshot, written
// whole through a temporary file, a sync and a rename; competition.log,
// appended record by record. Both carry a generation: a log whose
// generation is not the snapshot's has its effects in a newer snapshot and
// is ignored.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "files/journal_format.h"
#include "model/competition_state.h"
#include "platform/append_file.h"

namespace kv {

struct JournalContents {
  std::list<PlayerRecord> players;  // from the snapshot
  JournalExtras extras;
  std::vector<JournalRecord> records;  // the log after the snapshot, torn tail dropped
  int64_t lastTimeMs = 0;              // of the last record, else of the snapshot
  size_t droppedBytes = 0;             // the torn tail: what a crash cut off
};

// Reads the journal in folder. None when it holds no whole snapshot (none
// at all, or a damaged one: the snapshot is replaced in one rename, so a
// damaged one means a damaged disk, and its log alone cannot be replayed).
// A missing, unreadable or foreign log gives no records.
std::optional<JournalContents> ReadJournal(const std::u16string& folder);

// Moves the journal's files aside under names with the local date and time,
// e.g. competition-20261216-140322.snapshot and .log (-2, -3 ... added when
// taken), so the next ReadJournal finds none. True when there was nothing
// to move.
bool SetJournalAside(const std::u16string& folder, int64_t nowMs, int& error);

// Moves the journal in from into the folder to (made when missing), over
// the one there. The snapshot goes first: a log left behind is of another
// generation and is ignored. True when there was nothing to move.
bool MoveJournal(const std::u16string& from, const std::u16string& to, int& error);

// Writes the journal. Snapshot, Append, WantsSnapshot and LogBytes belong to
// one thread (the user interface's); RequestSync and the rest may be called
// from any. A background thread brings the log to the disk: at least once a
// second when something was appended, and at once on RequestSync. Append
// never waits for the disk.
class JournalWriter {
 public:
  // The log's size at which a new snapshot is due.
  static constexpr uint64_t kSnapshotLogBytes = uint64_t{4} << 20;

  // Does nothing yet; clockMs gives the records' times (tests set it).
  explicit JournalWriter(std::u16string folder, std::function<int64_t()> clockMs = {});
  // Stops the background thread, brings the log to the disk, closes it.
  ~JournalWriter();
  JournalWriter(const JournalWriter&) = delete;
  JournalWriter& operator=(const JournalWriter&) = delete;

  // Writes a snapshot of state (the next generation; the positions of
  // Current, Last and OnHill are taken from state) and starts a new, empty
  // log after it. The first one makes the folder. It waits for the disk.
  // callerState goes into the snapshot's extras as it is.
  bool Snapshot(const CompetitionState& state, int32_t raceItem, bool run2, std::string_view callerState = {});

  // Appends one record, stamped with the time, in one write to the system.
  // False when nothing was recorded: before the first snapshot, after a
  // failure, or for a payload over 16 MiB (refused; the journal stays on).
  bool Append(uint8_t kind, std::string_view payload);

  // Asks for the log on the disk now (at the end of a jump). Never blocks on
  // the disk.
  void RequestSync();

  // The log has grown past kSnapshotLogBytes since the last snapshot.
  bool WantsSnapshot() const;

  // False after any failure (disk full, read-only, folder gone): the
  // journal is off from then on and writes nothing more; the show goes on.
  bool On() const;
  // What failed, in one line for the status bar; empty while on.
  std::u16string ErrorText() const;

  uint64_t LogBytes() const;      // the current log's size, its header included
  uint64_t Generation() const;    // of the last snapshot; 0 before the first
  uint64_t SyncCount() const;     // how often the background thread synced

 private:
  std::u16string Path(std::u16string_view name) const;
  bool WriteSnapshotFile(const std::string& bytes);
  bool StartLog(uint64_t generation);
  void Fail(std::u16string_view what, const std::u16string& path, int error);
  void Flusher();
  void SyncIfAppended();

  const std::u16string folder_;
  const std::function<int64_t()> clockMs_;
  std::string record_;  // reused for every Append: no allocation per record
  uint64_t generation_ = 0;
  uint64_t logBytes_ = 0;

  // Held while the log is synced, opened or closed; never by Append, which
  // writes on the open file without it (it runs on the thread that opens
  // and closes).
  std::mutex fileMutex_;
  AppendFile log_;
  uint64_t syncedAppends_ = 0;  // under fileMutex_
  std::atomic<uint64_t> appends_{0};
  std::atomic<uint64_t> syncs_{0};

  std::mutex wakeMutex_;
  std::condition_variable wake_;
  bool syncRequested_ = false;  // under wakeMutex_
  bool stopping_ = false;       // under wakeMutex_
  std::thread flusher_;

  std::atomic<bool> on_{true};
  mutable std::mutex errorMutex_;
  std::u16string errorText_;
};

}  // namespace kv
