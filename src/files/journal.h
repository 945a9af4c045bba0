#pragma once
// The competition journal: a snapshot of the competition and a log of what
// happened after it, in a folder of their own, so that a killed process or a
// power cut loses nothing. The journal stores; it does not know what its
// records mean. The caller decides what to record and replays it.
//
// Files (journal_format.h has their layout, journal_store.h their names):
// the snapshot, written whole through a temporary file, a sync and a
// rename; the log, appended record by record. Both carry a generation: a
// log whose generation is not the snapshot's belongs to another one.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "files/journal_format.h"
#include "files/journal_store.h"
#include "model/competition_state.h"
#include "platform/append_file.h"

namespace kv {

struct JournalWriterOptions {
  // The journal's name in its folder: ReadJournal's contents.name to write
  // on after a restore, FreeJournalName when files could not be moved.
  std::u16string name = kJournalName;
  // The journal goes off when something handed over waits this long for
  // the disk, or this much waits.
  std::chrono::milliseconds stallLimit{2000};
  size_t maxWaitingBytes = size_t{4} << 20;
  std::chrono::milliseconds syncInterval{1000};
  // While off, how often the journal's thread tries the disk again.
  std::chrono::milliseconds retryInterval{3000};
  // Tests: called on the journal's thread before each call to the disk,
  // with its name ("write", "sync", "snapshot", "probe", "stop").
  std::function<void(std::string_view)> beforeDiskCall;
};

// Writes the journal. Snapshot, Append, WantsSnapshot and LogBytes belong to
// one thread (the user interface's); the others may be called from any.
// Neither waits for the disk: they hand bytes over to the journal's own
// thread, which writes each record at once, with one write, and brings the
// log to the disk at least once a second and at once on RequestSync.
class JournalWriter {
 public:
  // The log's size at which a new snapshot is due.
  static constexpr uint64_t kSnapshotLogBytes = uint64_t{4} << 20;

  // Does nothing yet; clockMs gives the records' times (tests set it).
  explicit JournalWriter(std::u16string folder, std::function<int64_t()> clockMs = {},
                         JournalWriterOptions options = {});
  // Closes.
  ~JournalWriter();
  JournalWriter(const JournalWriter&) = delete;
  JournalWriter& operator=(const JournalWriter&) = delete;

  // Hands over a snapshot of state (the next generation; the positions of
  // Current, Last and OnHill are taken from state) and the caller's own
  // bytes, kept with it. After it the journal starts a new, empty log; the
  // generation before it is removed once it is on the disk. The first one
  // makes the folder. While the journal is off, a snapshot is taken only
  // once the disk can be written again (WantsSnapshot), and turns it on.
  bool Snapshot(const CompetitionState& state, int32_t raceItem, bool run2, std::string_view callerState = {});

  // Hands over one record, stamped with the time. False when nothing was
  // recorded: before the first snapshot, or while off. A payload over
  // 16 MiB cannot be journalled: it turns the journal off, saying so.
  bool Append(uint8_t kind, std::string_view payload);

  // Asks for the log on the disk now (at the end of a jump).
  void RequestSync();

  // A snapshot is due: the log has grown past kSnapshotLogBytes, or the
  // journal is off and the disk can be written again.
  bool WantsSnapshot() const;

  // False once a write failed (disk full, read-only, folder gone), or the
  // disk stalled. The show goes on; the journal writes nothing until the
  // disk can be written again and a snapshot is taken. The time it stopped
  // is marked in the log (ReadJournal's stoppedAtMs).
  bool On() const;
  // Why it is off, in words that fit a status line ("can't write
  // 'competition.log': no space left on the disk"); empty while on.
  std::u16string ErrorText() const;

  uint64_t LogBytes() const;    // the current log's size as handed over, its start included
  uint64_t Generation() const;  // of the last snapshot on the disk; 0 before the first
  uint64_t SyncCount() const;   // how often the log was brought to the disk

  // Writes what was handed over, brings it to the disk, stops the thread.
  // Nothing is handed over after it.
  void Close();
  // The name its files have: options.name, or a free one when files of
  // that name were found damaged. Read after Close.
  const std::u16string& Name() const { return name_; }

  // Waits up to patience until everything handed over has been written (or
  // the journal went off); false when it had not. For tests and tools.
  bool WaitUntilWritten(std::chrono::milliseconds patience);

 private:
  struct Job {
    bool snapshot = false;
    std::string bytes;    // a record, framed
    std::u16string body;  // a snapshot's competitors
    JournalExtras extras;
    int64_t timeMs = 0;
    std::chrono::steady_clock::time_point handedOver;
    size_t Size() const { return bytes.size() + body.size() * 2; }
  };

  // Any thread, under mutex_.
  void GoOffLocked(std::u16string text, int64_t atMs) const;
  void CheckStallLocked() const;
  bool Hand(Job job);

  // The journal's thread.
  void Run();
  void Fail(std::u16string_view what, std::u16string_view name, int error, int64_t atMs);
  void Disk(std::string_view call);
  bool WriteRecord(const Job& job);
  bool WriteSnapshot(Job& job);
  bool SyncLog();
  void MarkStopped(int64_t atMs);
  bool Probe();
  std::u16string Path(std::u16string_view suffix) const;

  const std::u16string folder_;
  const std::function<int64_t()> clockMs_;
  const JournalWriterOptions options_;

  // The window's thread.
  bool snapshotTaken_ = false;
  uint64_t logBytes_ = 0;

  // The journal's thread.
  std::u16string name_;
  std::unique_ptr<AppendFile> log_;
  bool folderReady_ = false;
  uint64_t generation_ = 0;
  bool unsynced_ = false;
  std::chrono::steady_clock::time_point syncDue_;
  size_t lastSnapshotBytes_ = 0;
  int64_t lastJobMs_ = 0;

  // Shared. The journal's thread never holds mutex_ across a call to the
  // disk.
  mutable std::mutex mutex_;
  mutable std::condition_variable wake_;  // the journal's thread
  mutable std::condition_variable idle_;  // WaitUntilWritten
  std::deque<Job> waiting_;
  size_t waitingBytes_ = 0;
  bool busy_ = false;  // a job is being written
  // On() finds a stall, so it may turn the journal off.
  mutable bool on_ = true;
  mutable bool healed_ = false;   // off, and the disk can be written again
  mutable int64_t stopAtMs_ = 0;  // off: the stop still to be marked
  mutable std::u16string errorText_;
  bool syncRequested_ = false;
  bool stopping_ = false;
  uint64_t doneGeneration_ = 0;
  uint64_t syncs_ = 0;
  std::thread thread_;
};

}  // namespace kv
