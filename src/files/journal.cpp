#include "files/journal.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

#include "platform/clock.h"
#include "platform/fs.h"
#include "text/format.h"

namespace kv {
namespace {

// A log is read whole; one far beyond the size that asks for a snapshot
// is not worth the memory, and its snapshot still stands.
constexpr size_t kMaxLogFileBytes = size_t{256} << 20;
constexpr size_t kMaxSnapshotBytes = size_t{64} << 20;

std::u16string InFolder(const std::u16string& folder, std::u16string_view name) {
  std::u16string path = folder;
  const bool windows = NativePathStyle() == PathStyle::Windows;
  if (!path.empty() && path.back() != u'/' && !(windows && path.back() == u'\\')) path.push_back(windows ? u'\\' : u'/');
  path.append(name);
  return path;
}

std::u16string AsideName(std::u16string_view stamp, int n, std::u16string_view extension) {
  std::u16string name = u"competition-";
  name.append(stamp);
  if (n > 1) FormatTo(name, u"-%d", {n});
  name.append(extension);
  return name;
}

int32_t PositionOf(const CompetitionState& state, const PlayerRecord* record) {
  if (record == nullptr) return -1;
  int32_t position = 0;
  for (const PlayerRecord& player : state.Players) {
    if (&player == record) return position;
    ++position;
  }
  return -1;
}

// The highest generation a journal in folder has used, so a new writer
// never starts one that an old log could be taken for.
uint64_t UsedGeneration(const std::u16string& folder) {
  uint64_t used = 0;
  std::string bytes;
  int error = 0;
  std::list<PlayerRecord> players;
  JournalExtras extras;
  if (ReadWholeFile(InFolder(folder, kJournalSnapshotName), kMaxSnapshotBytes, bytes, error) == ReadStatus::Ok &&
      ParseJournalSnapshot(bytes, players, extras)) {
    used = extras.generation;
  }
  if (ReadWholeFile(InFolder(folder, kJournalLogName), kMaxLogFileBytes, bytes, error) == ReadStatus::Ok) {
    const JournalLog log = ParseJournalLog(bytes);
    if (log.hasHeader) used = std::max(used, log.generation);
  }
  return used;
}

}  // namespace

std::optional<JournalContents> ReadJournal(const std::u16string& folder) {
  std::string bytes;
  int error = 0;
  JournalContents contents;
  if (ReadWholeFile(InFolder(folder, kJournalSnapshotName), kMaxSnapshotBytes, bytes, error) != ReadStatus::Ok ||
      !ParseJournalSnapshot(bytes, contents.players, contents.extras)) {
    return std::nullopt;
  }
  contents.lastTimeMs = contents.extras.timeMs;
  if (ReadWholeFile(InFolder(folder, kJournalLogName), kMaxLogFileBytes, bytes, error) == ReadStatus::Ok) {
    JournalLog log = ParseJournalLog(bytes);
    if (log.hasHeader && log.generation == contents.extras.generation) {
      contents.records = std::move(log.records);
      contents.droppedBytes = log.droppedBytes;
      if (!contents.records.empty()) contents.lastTimeMs = contents.records.back().timeMs;
    }
  }
  return contents;
}

bool SetJournalAside(const std::u16string& folder, int64_t nowMs, int& error) {
  const std::u16string snapshot = InFolder(folder, kJournalSnapshotName);
  const std::u16string log = InFolder(folder, kJournalLogName);
  const bool hasSnapshot = PathExists(snapshot);
  const bool hasLog = PathExists(log);
  if (!hasSnapshot && !hasLog) return true;
  std::u16string stamp = LocalTimeStamp(nowMs / 1000);
  if (stamp.empty()) stamp = u"aside";
  // RenameFile replaces: a name taken by an earlier one in the same second
  // is passed over.
  int n = 1;
  while (PathExists(InFolder(folder, AsideName(stamp, n, u".snapshot"))) ||
         PathExists(InFolder(folder, AsideName(stamp, n, u".log")))) {
    ++n;
  }
  // The snapshot first: without it the journal is gone, whatever the log.
  if (hasSnapshot && !RenameFile(snapshot, InFolder(folder, AsideName(stamp, n, u".snapshot")), error)) return false;
  if (hasLog && !RenameFile(log, InFolder(folder, AsideName(stamp, n, u".log")), error)) return false;
  return true;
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

JournalWriter::JournalWriter(std::u16string folder, std::function<int64_t()> clockMs)
    : folder_(std::move(folder)), clockMs_(clockMs ? std::move(clockMs) : WallClockMilliseconds) {}

JournalWriter::~JournalWriter() {
  {
    std::lock_guard lock(wakeMutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (flusher_.joinable()) flusher_.join();
  // What was appended reaches the disk before the file is let go.
  SyncIfAppended();
  std::lock_guard lock(fileMutex_);
  int ignored = 0;
  log_.Close(ignored);
}

std::u16string JournalWriter::Path(std::u16string_view name) const { return InFolder(folder_, name); }

bool JournalWriter::Snapshot(const CompetitionState& state, int32_t raceItem, bool run2, std::string_view callerState) {
  if (!On()) return false;
  int error = 0;
  if (generation_ == 0) {
    if (!CreateFolders(folder_, error)) {
      Fail(u"create the folder", folder_, error);
      return false;
    }
    // Above anything used before, and above the clock: a generation is
    // never used twice, even after the journal was set aside.
    generation_ = std::max<uint64_t>(UsedGeneration(folder_), static_cast<uint64_t>(std::max<int64_t>(clockMs_(), 0)));
  }
  JournalExtras extras;
  extras.raceItem = raceItem;
  extras.run2 = run2;
  extras.current = PositionOf(state, state.Current);
  extras.last = PositionOf(state, state.Last);
  extras.onHill = PositionOf(state, state.OnHill);
  extras.timeMs = clockMs_();
  extras.generation = generation_ + 1;
  extras.callerState.assign(callerState);
  if (!WriteSnapshotFile(JournalSnapshotBytes(state.Players, extras)) || !StartLog(extras.generation)) return false;
  generation_ = extras.generation;
  if (!SyncFolder(folder_, error)) {
    Fail(u"write the folder", folder_, error);
    return false;
  }
  if (!flusher_.joinable()) flusher_ = std::thread([this] { Flusher(); });
  return true;
}

bool JournalWriter::WriteSnapshotFile(const std::string& bytes) {
  const std::u16string target = Path(kJournalSnapshotName);
  // The folder is the journal's own: a temporary file left by a crash is
  // ours to remove.
  const std::u16string temp = target + u".tmp";
  int error = 0;
  if (!RemoveFile(temp, error) && error != ENOENT) {
    Fail(u"remove", temp, error);
    return false;
  }
  if (WriteNewFile(temp, bytes, /*syncToDisk=*/true, error) != WriteStatus::Ok) {
    Fail(u"write", temp, error);
    return false;
  }
  if (!RenameFile(temp, target, error)) {
    int ignored = 0;
    RemoveFile(temp, ignored);
    Fail(u"write", target, error);
    return false;
  }
  return true;
}

bool JournalWriter::StartLog(uint64_t generation) {
  const std::u16string path = Path(kJournalLogName);
  std::string header;
  AppendJournalLogHeader(header, generation, clockMs_());
  std::lock_guard lock(fileMutex_);
  // The old log's records are in the snapshot now; its close may fail
  // without harm. Windows removes no open file.
  int error = 0;
  log_.Close(error);
  if (!RemoveFile(path, error) && error != ENOENT) {
    Fail(u"remove", path, error);
    return false;
  }
  if (!log_.Open(path, AppendFile::Mode::CreateNew, error)) {
    Fail(u"create", path, error);
    return false;
  }
  if (!log_.Append(header, error) || !log_.Sync(error)) {
    Fail(u"write", path, error);
    return false;
  }
  logBytes_ = header.size();
  syncedAppends_ = appends_.load();
  return true;
}

bool JournalWriter::Append(uint8_t kind, std::string_view payload) {
  if (!On() || !log_.IsOpen()) return false;
  record_.clear();
  if (!AppendJournalRecord(record_, kind, clockMs_(), payload)) return false;
  int error = 0;
  if (!log_.Append(record_, error)) {
    Fail(u"write", Path(kJournalLogName), error);
    return false;
  }
  logBytes_ += record_.size();
  appends_.fetch_add(1, std::memory_order_release);
  return true;
}

void JournalWriter::RequestSync() {
  {
    std::lock_guard lock(wakeMutex_);
    syncRequested_ = true;
  }
  wake_.notify_one();
}

bool JournalWriter::WantsSnapshot() const { return On() && generation_ != 0 && logBytes_ >= kSnapshotLogBytes; }

bool JournalWriter::On() const { return on_.load(std::memory_order_acquire); }

std::u16string JournalWriter::ErrorText() const {
  std::lock_guard lock(errorMutex_);
  return errorText_;
}

uint64_t JournalWriter::LogBytes() const { return logBytes_; }

uint64_t JournalWriter::Generation() const { return generation_; }

uint64_t JournalWriter::SyncCount() const { return syncs_.load(std::memory_order_relaxed); }

void JournalWriter::Fail(std::u16string_view what, const std::u16string& path, int error) {
  {
    std::lock_guard lock(errorMutex_);
    // The first failure is the cause; what follows from it is not news.
    if (!errorText_.empty()) return;
    errorText_ = Format(u"Journal off: can't %s '%s' (error %d).", {what, path, error});
  }
  on_.store(false, std::memory_order_release);
}

void JournalWriter::Flusher() {
  std::unique_lock lock(wakeMutex_);
  while (!stopping_) {
    wake_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_ || syncRequested_; });
    if (stopping_) break;
    syncRequested_ = false;
    lock.unlock();
    SyncIfAppended();
    lock.lock();
  }
}

void JournalWriter::SyncIfAppended() {
  std::lock_guard lock(fileMutex_);
  if (!On() || !log_.IsOpen()) return;
  // Appends counted here were written before they were counted: a sync
  // now covers them all.
  const uint64_t appended = appends_.load(std::memory_order_acquire);
  if (appended == syncedAppends_) return;
  int error = 0;
  if (!log_.Sync(error)) {
    Fail(u"write", Path(kJournalLogName), error);
    return;
  }
  syncedAppends_ = appended;
  syncs_.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace kv
