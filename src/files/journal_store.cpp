#include "files/journal_store.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/clock.h"
#include "platform/fs.h"
#include "text/format.h"

namespace kv {

namespace journal_files {

std::u16string InFolder(const std::u16string& folder, std::u16string_view name) {
  std::u16string path = folder;
  const bool windows = NativePathStyle() == PathStyle::Windows;
  if (!path.empty() && path.back() != u'/' && !(windows && path.back() == u'\\')) path.push_back(windows ? u'\\' : u'/');
  path.append(name);
  return path;
}

}  // namespace journal_files

namespace {

using journal_files::InFolder;

// A log is read whole; one far beyond the size that asks for a snapshot
// is not worth the memory, and its snapshot still stands.
constexpr size_t kMaxLogFileBytes = size_t{256} << 20;
constexpr size_t kMaxSnapshotBytes = size_t{64} << 20;

// A journal's files, by the part of the name after its stem.
enum Part { kSnapshot, kLog, kPreviousSnapshot, kPreviousLog, kParts };
constexpr std::u16string_view kPartSuffix[kParts] = {u".snapshot", u".log", u".previous.snapshot", u".previous.log"};
constexpr std::u16string_view kTempSuffix = u".snapshot.tmp";

constexpr std::u16string_view kEndingWord[] = {u"exit", u"aside", u"damaged", u"stopped", u"kept"};

std::u16string_view EndingWord(JournalEnding ending) { return kEndingWord[static_cast<int>(ending)]; }

struct SnapshotFile {
  bool exists = false;
  bool intact = false;
  std::list<PlayerRecord> players;
  JournalExtras extras;
};

struct LogFile {
  bool exists = false;
  // A header that is there but wrong: what follows belongs to no snapshot.
  // A file shorter than a new log's start was cut while it was made.
  bool damaged = false;
  JournalLog log;
};

struct JournalFiles {
  SnapshotFile snapshot[2];  // the newest, the previous
  LogFile log[2];
  int64_t timeMs[kParts] = {};  // each file's own time; 0 when missing
};

JournalFiles ReadFiles(const std::u16string& folder, const std::u16string& stem) {
  JournalFiles files;
  std::string bytes;
  for (int i = 0; i < 2; ++i) {
    int error = 0;
    SnapshotFile& snapshot = files.snapshot[i];
    const ReadStatus status =
        ReadWholeFile(InFolder(folder, stem + std::u16string(kPartSuffix[i == 0 ? kSnapshot : kPreviousSnapshot])),
                      kMaxSnapshotBytes, bytes, error);
    snapshot.exists = status != ReadStatus::OpenFailed || error != ENOENT;
    snapshot.intact = status == ReadStatus::Ok && ParseJournalSnapshot(bytes, snapshot.players, snapshot.extras);

    LogFile& log = files.log[i];
    error = 0;
    const std::u16string logPath = InFolder(folder, stem + std::u16string(kPartSuffix[i == 0 ? kLog : kPreviousLog]));
    if (ReadWholeFile(logPath, kMaxLogFileBytes, bytes, error) == ReadStatus::Ok) {
      log.exists = true;
      log.log = ParseJournalLog(bytes);
      log.damaged = !log.log.hasHeader && bytes.size() >= kJournalLogStartBytes;
    } else {
      // Unreadable (too large, denied): its snapshot stands without it.
      log.exists = error != ENOENT;
    }
  }
  for (int part = 0; part < kParts; ++part) {
    int64_t ms = 0;
    if (FileModifiedMs(InFolder(folder, stem + std::u16string(kPartSuffix[part])), ms)) files.timeMs[part] = ms;
  }
  return files;
}

const SnapshotFile& SnapshotOf(const JournalFiles& files, int part) {
  return files.snapshot[part == kSnapshot ? 0 : 1];
}
const LogFile& LogOf(const JournalFiles& files, int part) { return files.log[part == kLog ? 0 : 1]; }

// What to make of one journal's files.
struct Verdict {
  int chosen = -1;     // kSnapshot or kPreviousSnapshot: the newest whole one
  int chosenLog = -1;  // kLog or kPreviousLog: its log
  bool damaged[kParts] = {};
  bool anyDamaged = false;
  int64_t damagedTimeMs = 0;
  uint64_t usedGeneration = 0;
};

Verdict Judge(const JournalFiles& files) {
  Verdict v;
  const SnapshotFile& newest = files.snapshot[0];
  const SnapshotFile& previous = files.snapshot[1];
  const LogFile& log = files.log[0];
  const LogFile& previousLog = files.log[1];
  const auto logOf = [&](uint64_t generation) {
    for (const int part : {kLog, kPreviousLog}) {
      const LogFile& candidate = LogOf(files, part);
      if (candidate.exists && candidate.log.hasHeader && candidate.log.generation == generation) return part;
    }
    return -1;
  };
  // The snapshot is replaced in one rename after a sync: one that exists
  // and fails its check is damage, never a crash.
  if (newest.intact) {
    v.chosen = kSnapshot;
    v.damaged[kLog] = log.damaged;
  } else if (newest.exists) {
    v.damaged[kSnapshot] = true;
    v.damaged[kLog] = log.exists && !(previous.intact && log.log.hasHeader &&
                                      log.log.generation == previous.extras.generation);
    if (previous.intact) {
      v.chosen = kPreviousSnapshot;
    } else {
      v.damaged[kPreviousSnapshot] = previous.exists;
      v.damaged[kPreviousLog] = previousLog.exists;
    }
  } else if (previous.intact) {
    // A crash between the two renames of a new snapshot leaves no log
    // here; records of a newer generation mean its snapshot was lost.
    v.chosen = kPreviousSnapshot;
    v.damaged[kLog] = log.damaged || (log.log.hasHeader && log.log.generation != previous.extras.generation &&
                                      !log.log.records.empty());
  } else if (previous.exists) {
    v.damaged[kPreviousSnapshot] = true;
    v.damaged[kPreviousLog] = previousLog.exists;
    v.damaged[kLog] = log.exists;
  } else {
    // Records without their snapshot cannot be replayed, but are kept.
    for (const int part : {kLog, kPreviousLog}) {
      const LogFile& lone = LogOf(files, part);
      v.damaged[part] = lone.damaged || !lone.log.records.empty();
    }
  }
  if (v.chosen >= 0) v.chosenLog = logOf(SnapshotOf(files, v.chosen).extras.generation);
  for (int part = 0; part < kParts; ++part) {
    if (!v.damaged[part]) continue;
    v.anyDamaged = true;
    v.damagedTimeMs = std::max(v.damagedTimeMs, files.timeMs[part]);
    if (part == kLog || part == kPreviousLog) {
      // Without the file's own time, the last good record's.
      const JournalLog& torn = LogOf(files, part).log;
      if (v.damagedTimeMs == 0) v.damagedTimeMs = torn.records.empty() ? torn.headerTimeMs : torn.records.back().timeMs;
    }
  }
  for (const SnapshotFile& snapshot : files.snapshot) {
    if (snapshot.intact) v.usedGeneration = std::max(v.usedGeneration, snapshot.extras.generation);
  }
  for (const LogFile& each : files.log) {
    if (each.log.hasHeader) v.usedGeneration = std::max(v.usedGeneration, each.log.generation);
  }
  return v;
}

// The contents the verdict chose; files gives up what is moved out.
JournalContents ContentsOf(JournalFiles& files, const Verdict& v, const std::u16string& name) {
  JournalContents contents;
  SnapshotFile& snapshot = files.snapshot[v.chosen == kSnapshot ? 0 : 1];
  contents.players = std::move(snapshot.players);
  contents.extras = std::move(snapshot.extras);
  contents.lastTimeMs = contents.extras.timeMs;
  contents.name = name;
  if (v.chosenLog >= 0) {
    JournalLog& log = files.log[v.chosenLog == kLog ? 0 : 1].log;
    contents.records = std::move(log.records);
    contents.droppedBytes = log.droppedBytes;
    contents.stoppedAtMs = log.stoppedAtMs;
    if (!contents.records.empty()) contents.lastTimeMs = contents.records.back().timeMs;
  }
  // A stop while the next snapshot was being made is marked in the log
  // before it: it stopped after this snapshot was taken.
  for (const LogFile& other : files.log) {
    if (contents.stoppedAtMs == 0 && other.log.stoppedAtMs >= contents.extras.timeMs) {
      contents.stoppedAtMs = other.log.stoppedAtMs;
    }
  }
  return contents;
}

bool IsDigits(std::u16string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

// A file of a journal: its stem (the name with the ending), which part.
struct JournalFileName {
  std::u16string_view stem;
  int part = -1;  // -1: the temporary snapshot
  bool live = false;
  std::u16string_view keptName;  // kept ones: the stem without the ending
  JournalEnding ending = JournalEnding::Unknown;
};

bool ParseFileName(std::u16string_view file, JournalFileName& out) {
  // Longest suffixes first: ".previous.log" also ends in ".log".
  static constexpr std::pair<std::u16string_view, int> kSuffixes[] = {
      {u".previous.snapshot", kPreviousSnapshot}, {u".previous.log", kPreviousLog}, {kTempSuffix, -1},
      {u".snapshot", kSnapshot}, {u".log", kLog}};
  bool found = false;
  for (const auto& [suffix, part] : kSuffixes) {
    if (file.size() > suffix.size() && file.ends_with(suffix)) {
      out.stem = file.substr(0, file.size() - suffix.size());
      out.part = part;
      found = true;
      break;
    }
  }
  if (!found) return false;
  const std::u16string_view base(kJournalName);
  if (out.stem == base || (out.stem.starts_with(u"competition_") && IsDigits(out.stem.substr(base.size() + 1)))) {
    out.live = true;
    return true;
  }
  if (!out.stem.starts_with(u"competition-") || out.part < 0) return false;
  const size_t dot = out.stem.find(u'.');
  out.keptName = out.stem.substr(0, dot);
  if (dot == std::u16string_view::npos) return true;  // an older version's: no ending
  const std::u16string_view word = out.stem.substr(dot + 1);
  for (int i = 0; i < static_cast<int>(std::size(kEndingWord)); ++i) {
    if (word == kEndingWord[i]) {
      out.ending = static_cast<JournalEnding>(i);
      return true;
    }
  }
  return false;
}

// The stems of the live journals in folder, in name order.
std::vector<std::u16string> LiveStems(const std::u16string& folder) {
  std::vector<std::u16string> names;
  std::vector<std::u16string> stems;
  int error = 0;
  if (!ListFolder(folder, names, error)) return stems;
  for (const std::u16string& file : names) {
    JournalFileName parsed;
    if (ParseFileName(file, parsed) && parsed.live) stems.emplace_back(parsed.stem);
  }
  std::sort(stems.begin(), stems.end());
  stems.erase(std::unique(stems.begin(), stems.end()), stems.end());
  return stems;
}

bool AnyFileOf(const std::u16string& folder, const std::u16string& stem) {
  for (const std::u16string_view suffix : kPartSuffix) {
    if (PathExists(InFolder(folder, stem + std::u16string(suffix)))) return true;
  }
  return PathExists(InFolder(folder, stem + std::u16string(kTempSuffix)));
}

// A kept name for the time at, free in folder: competition-<stamp>[-n].
std::u16string FreeKeptName(const std::u16string& folder, int64_t atMs) {
  std::u16string stamp = LocalTimeStamp(atMs / 1000);
  if (stamp.empty()) stamp = u"aside";
  std::vector<std::u16string> names;
  int error = 0;
  ListFolder(folder, names, error);
  for (int n = 1;; ++n) {
    std::u16string name = u"competition-" + stamp;
    if (n > 1) FormatTo(name, u"-%d", {n});
    const bool taken = std::any_of(names.begin(), names.end(), [&](const std::u16string& file) {
      JournalFileName parsed;
      return ParseFileName(file, parsed) && !parsed.live && parsed.keptName == name;
    });
    if (!taken) return name;
  }
}

// Moves the parts of stem marked in which to keptName with its ending. The
// snapshots first: without them the rest cannot be replayed.
bool MoveParts(const std::u16string& folder, const std::u16string& stem, const bool (&which)[kParts],
               const std::u16string& keptName, JournalEnding ending, int& error) {
  const std::u16string keptStem = keptName + u"." + std::u16string(EndingWord(ending));
  for (const int part : {kSnapshot, kPreviousSnapshot, kLog, kPreviousLog}) {
    const std::u16string from = InFolder(folder, stem + std::u16string(kPartSuffix[part]));
    if (!which[part] || !PathExists(from)) continue;
    if (!RenameFile(from, InFolder(folder, keptStem + std::u16string(kPartSuffix[part])), error)) return false;
  }
  return true;
}

}  // namespace

JournalRead ReadJournal(const std::u16string& folder) {
  JournalRead read;
  uint64_t newest = 0;
  for (const std::u16string& stem : LiveStems(folder)) {
    JournalFiles files = ReadFiles(folder, stem);
    const Verdict v = Judge(files);
    if (v.anyDamaged) {
      // Every damaged journal is kept; the newest is the one to tell of.
      const std::u16string keptName = FreeKeptName(folder, v.damagedTimeMs);
      int error = 0;
      const bool moved = MoveParts(folder, stem, v.damaged, keptName, JournalEnding::Damaged, error);
      if (!read.damaged || v.damagedTimeMs >= read.damagedTimeMs) {
        read.damaged = true;
        read.damagedTimeMs = v.damagedTimeMs;
        read.keptName = moved ? keptName : std::u16string();
      }
      if (!moved) read.moveError = error;
    }
    if (v.chosen < 0) continue;
    const uint64_t generation = SnapshotOf(files, v.chosen).extras.generation;
    if (!read.contents || generation > newest) {
      newest = generation;
      read.contents = ContentsOf(files, v, stem);
    }
  }
  return read;
}

std::u16string FreeJournalName(const std::u16string& folder) {
  std::u16string name(kJournalName);
  for (int n = 2; AnyFileOf(folder, name); ++n) name = Format(u"competition_%d", {n});
  return name;
}

bool SetJournalAside(const std::u16string& folder, int64_t nowMs, JournalEnding ending, int& error,
                     std::u16string* keptName) {
  constexpr bool kAll[kParts] = {true, true, true, true};
  bool first = true;
  for (const std::u16string& stem : LiveStems(folder)) {
    const std::u16string name = FreeKeptName(folder, nowMs);
    if (!MoveParts(folder, stem, kAll, name, ending, error)) return false;
    // A temporary snapshot is a crash's leftover: its journal is moved.
    int ignored = 0;
    RemoveFile(InFolder(folder, stem + std::u16string(kTempSuffix)), ignored);
    if (first && keptName != nullptr) *keptName = name;
    first = false;
  }
  return true;
}

bool RemoveJournal(const std::u16string& folder, const std::u16string& name, int& error) {
  for (const int part : {kLog, kSnapshot}) {
    if (!RemoveFile(InFolder(folder, name + std::u16string(kPartSuffix[part])), error) && error != ENOENT) {
      return false;
    }
  }
  return true;
}

namespace {

struct KeptFiles {
  KeptJournal journal;
  std::u16string folder;
  std::u16string stem;
};

std::vector<KeptFiles> FindKept(const std::u16string& folder) {
  std::vector<KeptFiles> kept;
  std::vector<std::u16string> names;
  int error = 0;
  if (ListFolder(folder, names, error)) {
    for (const std::u16string& file : names) {
      JournalFileName parsed;
      if (!ParseFileName(file, parsed) || parsed.live) continue;
      auto at = std::find_if(kept.begin(), kept.end(), [&](const KeptFiles& k) { return k.stem == parsed.stem; });
      if (at == kept.end()) {
        KeptFiles found{{std::u16string(parsed.keptName), 0, parsed.ending}, folder, std::u16string(parsed.stem)};
        at = kept.insert(kept.end(), std::move(found));
      }
      int64_t ms = 0;
      if (FileModifiedMs(InFolder(folder, file), ms)) at->journal.timeMs = std::max(at->journal.timeMs, ms);
    }
  }
  // What an older version kept for "Reopen Last Competition...".
  const std::u16string last = InFolder(folder, u"last");
  if (AnyFileOf(last, kJournalName)) {
    KeptFiles old{{u"last", 0, JournalEnding::Exit}, last, kJournalName};
    for (const std::u16string_view suffix : kPartSuffix) {
      int64_t ms = 0;
      if (FileModifiedMs(InFolder(last, old.stem + std::u16string(suffix)), ms)) {
        old.journal.timeMs = std::max(old.journal.timeMs, ms);
      }
    }
    kept.push_back(std::move(old));
  }
  std::sort(kept.begin(), kept.end(), [](const KeptFiles& a, const KeptFiles& b) {
    return a.journal.timeMs != b.journal.timeMs ? a.journal.timeMs > b.journal.timeMs : a.stem > b.stem;
  });
  return kept;
}

}  // namespace

std::vector<KeptJournal> ListKeptJournals(const std::u16string& folder) {
  std::vector<KeptJournal> list;
  for (KeptFiles& kept : FindKept(folder)) list.push_back(std::move(kept.journal));
  return list;
}

std::optional<JournalContents> ReadKeptJournal(const std::u16string& folder, const std::u16string& name) {
  for (const KeptFiles& kept : FindKept(folder)) {
    if (kept.journal.name != name) continue;
    JournalFiles files = ReadFiles(kept.folder, kept.stem);
    const Verdict v = Judge(files);
    if (v.chosen < 0) continue;
    return ContentsOf(files, v, name);
  }
  return std::nullopt;
}

size_t PruneKeptJournals(const std::u16string& folder, int64_t nowMs) {
  const std::vector<KeptFiles> kept = FindKept(folder);
  size_t removed = 0;
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i < kKeptJournalsMax && kept[i].journal.timeMs >= nowMs - kKeptJournalMaxAgeMs) continue;
    for (const std::u16string_view suffix : kPartSuffix) {
      int error = 0;
      RemoveFile(InFolder(kept[i].folder, kept[i].stem + std::u16string(suffix)), error);
    }
    ++removed;
  }
  return removed;
}

bool MoveJournal(const std::u16string& from, const std::u16string& to, int& error) {
  if (!PathExists(InFolder(from, kJournalSnapshotName))) return true;
  if (!CreateFolders(to, error)) return false;
  for (const std::u16string_view name : {std::u16string_view(kJournalSnapshotName), std::u16string_view(kJournalLogName)}) {
    const std::u16string source = InFolder(from, name);
    if (PathExists(source) && !RenameFile(source, InFolder(to, name), error)) return false;
  }
  return true;
}

JournalFolderLock::Result JournalFolderLock::TryAcquire(const std::u16string& folder, int& error) {
  if (!CreateFolders(folder, error)) return Result::Failed;
  switch (lock_.TryAcquire(InFolder(folder, u"competition.lock"), error)) {
    case FileLock::Result::Held:
      return Result::Held;
    case FileLock::Result::HeldByAnother:
      return Result::HeldByAnother;
    case FileLock::Result::Failed:
      break;
  }
  return Result::Failed;
}

uint64_t journal_files::UsedGeneration(const std::u16string& folder, const std::u16string& name, bool& nameDamaged) {
  uint64_t used = 0;
  nameDamaged = false;
  for (const std::u16string& stem : LiveStems(folder)) {
    const Verdict v = Judge(ReadFiles(folder, stem));
    used = std::max(used, v.usedGeneration);
    if (stem == name) nameDamaged = v.anyDamaged;
  }
  return used;
}

}  // namespace kv
