#pragma once
// The journal's files in its folder, read and kept. journal.h writes them.
//
// A journal has a name; its files are <name>.snapshot and <name>.log, the
// generation before them <name>.previous.snapshot and .log (kept until a
// newer snapshot is on the disk), and <name>.snapshot.tmp while a snapshot
// is written. The live journal is "competition", or "competition_2" and on
// when the files of an earlier one could not be moved away.
//
// A journal set aside is kept as competition-<local date>-<time>[-n]: its
// files are <that>.<ending>.snapshot and so on, the ending saying how it
// ended (exit, aside, damaged, stopped).
//
// The folder has one owner at a time: JournalFolderLock. The functions here
// move and remove files; only the owner calls them.
#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "files/journal_format.h"
#include "platform/file_lock.h"

namespace kv {

inline constexpr char16_t kJournalName[] = u"competition";

struct JournalContents {
  std::list<PlayerRecord> players;  // from the snapshot
  JournalExtras extras;
  std::vector<JournalRecord> records;  // the log after the snapshot, torn tail dropped
  int64_t lastTimeMs = 0;              // of the last record, else of the snapshot
  size_t droppedBytes = 0;             // the torn tail: what a crash cut off
  // When the journal stopped writing (disk full, gone...): results after
  // it are missing. 0 when it did not stop.
  int64_t stoppedAtMs = 0;
  std::u16string name;  // the journal's name, to write on under (JournalWriterOptions)
};

struct JournalRead {
  // The newest whole journal; none when there is nothing to restore.
  std::optional<JournalContents> contents;
  // The newest journal was damaged (a snapshot that fails its check, a log
  // whose header is damaged, a log without its snapshot). Its files were
  // kept under keptName (a damaged kept journal); contents, if any, is the
  // journal before it.
  bool damaged = false;
  int64_t damagedTimeMs = 0;  // the damaged file's own time
  std::u16string keptName;    // e.g. competition-20261217-140322
  // Not 0 when the damaged files could not be moved (keptName empty): they
  // are still there, and a new journal must take FreeJournalName.
  int moveError = 0;
};

// Reads the live journal in folder; a damaged newest one is set aside (see
// JournalRead). A missing folder reads as no journal.
JournalRead ReadJournal(const std::u16string& folder);

// A name under which a new journal overwrites nothing: "competition" when
// none of its files is there, else "competition_2", "competition_3" ...
std::u16string FreeJournalName(const std::u16string& folder);

enum class JournalEnding {
  Exit,      // a clean Exit
  SetAside,  // the operator did not restore it, or opened another
  Damaged,   // found damaged when read
  Stopped,   // the journal had stopped writing (disk full...)
  Unknown,   // kept by an older version, which did not say
};

// Moves every live journal in folder aside as a kept journal, named with
// the local time of nowMs, so the next ReadJournal finds none. keptName
// (when given) receives the name. True when moved, or nothing to move;
// false with the error when a file could not be moved: it stays, and the
// new journal must take FreeJournalName.
bool SetJournalAside(const std::u16string& folder, int64_t nowMs, JournalEnding ending, int& error,
                     std::u16string* keptName = nullptr);

// Removes the journal called name (its snapshot and log), for a run that
// holds nothing to keep. The log goes first: a log without its snapshot
// would read as damaged. True when both are gone, or were never there.
bool RemoveJournal(const std::u16string& folder, const std::u16string& name, int& error);

struct KeptJournal {
  std::u16string name;  // for ReadKeptJournal
  int64_t timeMs = 0;   // when it was last written
  JournalEnding ending = JournalEnding::Unknown;
};

// Every kept journal in folder, newest first. The one an older version kept
// in the subfolder last/ is there too, as "last".
std::vector<KeptJournal> ListKeptJournals(const std::u16string& folder);
// A kept journal's contents, as ReadJournal gives them; none when it holds
// no whole snapshot. Nothing is moved.
std::optional<JournalContents> ReadKeptJournal(const std::u16string& folder, const std::u16string& name);
// Removes the kept journals beyond the 50 newest and those older than 60
// days; how many went.
size_t PruneKeptJournals(const std::u16string& folder, int64_t nowMs);

inline constexpr size_t kKeptJournalsMax = 50;
inline constexpr int64_t kKeptJournalMaxAgeMs = int64_t{60} * 24 * 3600 * 1000;

// Moves the journal in from into the folder to (made when missing), over
// the one there. The snapshot goes first: a log left behind is of another
// generation and is ignored. True when there was nothing to move.
bool MoveJournal(const std::u16string& from, const std::u16string& to, int& error);

// One owner per journal folder: a lock on its file competition.lock that
// the system lets go of when the holder ends, however it ends.
class JournalFolderLock {
 public:
  enum class Result { Held, HeldByAnother, Failed };
  // Makes the folder when missing. Failed with the error when neither the
  // folder nor the lock's file can be made.
  Result TryAcquire(const std::u16string& folder, int& error);
  bool Held() const { return lock_.Held(); }
  void Release() { lock_.Release(); }

 private:
  FileLock lock_;
};

// Internal to the journal's files (journal.cpp, journal_store.cpp).
namespace journal_files {
std::u16string InFolder(const std::u16string& folder, std::u16string_view name);
// The highest generation any live journal in folder has used, and whether
// the journal called name has a damaged file that a writer must not touch.
uint64_t UsedGeneration(const std::u16string& folder, const std::u16string& name, bool& nameDamaged);
}  // namespace journal_files

}  // namespace kv
