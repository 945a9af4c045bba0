#include "files/journal.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "files/journal_text.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/thread_priority.h"
#include "text/format.h"
#include "text/shorten.h"

namespace kv {
namespace {

using Clock = std::chrono::steady_clock;

int32_t PositionOf(const CompetitionState& state, const PlayerRecord* record) {
  if (record == nullptr) return -1;
  int32_t position = 0;
  for (const PlayerRecord& player : state.Players) {
    if (&player == record) return position;
    ++position;
  }
  return -1;
}

// A folder's path in a status line: long ones lose their middle.
constexpr size_t kPathChars = 48;

}  // namespace

JournalWriter::JournalWriter(std::u16string folder, std::function<int64_t()> clockMs, JournalWriterOptions options)
    : folder_(std::move(folder)),
      clockMs_(clockMs ? std::move(clockMs) : WallClockMilliseconds),
      options_(std::move(options)),
      name_(options_.name),
      log_(std::make_unique<AppendFile>()) {}

JournalWriter::~JournalWriter() { Close(); }

void JournalWriter::Close() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // What was handed over reaches the disk before the thread ends.
  if (thread_.joinable()) thread_.join();
}

// ---------------------------------------------------------------- the window's side

bool JournalWriter::Snapshot(const CompetitionState& state, int32_t raceItem, bool run2,
                             std::string_view callerState) {
  {
    std::lock_guard lock(mutex_);
    CheckStallLocked();
    if (!on_) {
      if (!healed_) return false;
      // The disk can be written again: this snapshot holds the whole show,
      // so the journal is whole again from it on.
      on_ = true;
      healed_ = false;
      errorText_.clear();
    }
  }
  Job job;
  job.snapshot = true;
  job.extras.raceItem = raceItem;
  job.extras.run2 = run2;
  job.extras.current = PositionOf(state, state.Current);
  job.extras.last = PositionOf(state, state.Last);
  job.extras.onHill = PositionOf(state, state.OnHill);
  job.extras.timeMs = job.timeMs = clockMs_();
  job.extras.callerState = callerState;
  job.body = JournalSnapshotBody(state.Players);
  if (!Hand(std::move(job))) return false;
  snapshotTaken_ = true;
  logBytes_ = kJournalLogStartBytes;
  if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  return true;
}

bool JournalWriter::Append(uint8_t kind, std::string_view payload) {
  if (!snapshotTaken_) return false;
  Job job;
  job.timeMs = clockMs_();
  if (!AppendJournalRecord(job.bytes, kind, job.timeMs, payload)) {
    // Dropping it would leave a journal that replays into another show.
    std::lock_guard lock(mutex_);
    GoOffLocked(Format(u"a record of %d MB is too large to keep", {payload.size() >> 20}), job.timeMs);
    return false;
  }
  const size_t size = job.bytes.size();
  if (!Hand(std::move(job))) return false;
  logBytes_ += size;
  return true;
}

bool JournalWriter::Hand(Job job) {
  {
    std::lock_guard lock(mutex_);
    CheckStallLocked();
    if (!on_) return false;
    if (!waiting_.empty() && waitingBytes_ + job.Size() > options_.maxWaitingBytes) {
      GoOffLocked(Format(u"the disk is too slow (%d MB waiting)", {(waitingBytes_ + (1 << 20) - 1) >> 20}),
                  job.timeMs);
      return false;
    }
    job.handedOver = Clock::now();
    waitingBytes_ += job.Size();
    waiting_.push_back(std::move(job));
  }
  wake_.notify_one();
  return true;
}

void JournalWriter::RequestSync() {
  {
    std::lock_guard lock(mutex_);
    syncRequested_ = true;
  }
  wake_.notify_one();
}

bool JournalWriter::WantsSnapshot() const {
  std::lock_guard lock(mutex_);
  CheckStallLocked();
  if (!on_) return healed_;
  return snapshotTaken_ && logBytes_ >= kSnapshotLogBytes;
}

bool JournalWriter::On() const {
  std::lock_guard lock(mutex_);
  CheckStallLocked();
  return on_;
}

std::u16string JournalWriter::ErrorText() const {
  std::lock_guard lock(mutex_);
  return errorText_;
}

uint64_t JournalWriter::LogBytes() const { return logBytes_; }

uint64_t JournalWriter::Generation() const {
  std::lock_guard lock(mutex_);
  return doneGeneration_;
}

uint64_t JournalWriter::SyncCount() const {
  std::lock_guard lock(mutex_);
  return syncs_;
}

bool JournalWriter::WaitUntilWritten(std::chrono::milliseconds patience) {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, patience, [this] { return !on_ || (waiting_.empty() && !busy_); });
}

void JournalWriter::GoOffLocked(std::u16string text, int64_t atMs) const {
  // The first cause is the news; what follows from it is not.
  if (!on_) return;
  on_ = false;
  healed_ = false;
  errorText_ = std::move(text);
  stopAtMs_ = std::max<int64_t>(atMs, 1);
  wake_.notify_all();
  idle_.notify_all();
}

void JournalWriter::CheckStallLocked() const {
  if (!on_ || waiting_.empty() || Clock::now() - waiting_.front().handedOver <= options_.stallLimit) return;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(options_.stallLimit).count();
  GoOffLocked(seconds > 0 ? Format(u"the disk has not answered for %d s", {static_cast<long long>(seconds)})
                          : std::u16string(u"the disk does not answer"),
              clockMs_());
}

// ---------------------------------------------------------------- the journal's thread

void JournalWriter::Run() {
  // A record may wait for a free core a moment; a cue never waits for it.
  LetOtherThreadsGoFirst();
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!on_) {
      // Nothing waiting is written now: the next snapshot holds it all.
      if (!waiting_.empty()) {
        waiting_.clear();
        waitingBytes_ = 0;
      }
      idle_.notify_all();
      if (stopAtMs_ != 0) {
        const int64_t at = stopAtMs_;
        stopAtMs_ = 0;
        lock.unlock();
        MarkStopped(at);
        lock.lock();
        continue;
      }
      if (stopping_) break;
      if (!healed_) {
        wake_.wait_for(lock, options_.retryInterval, [this] { return stopping_ || on_; });
        if (stopping_ || on_) continue;
        lock.unlock();
        const bool writable = Probe();
        lock.lock();
        if (writable && !on_) healed_ = true;
        continue;
      }
      wake_.wait(lock, [this] { return stopping_ || on_; });
      continue;
    }
    if (!waiting_.empty()) {
      Job job = std::move(waiting_.front());
      waiting_.pop_front();
      waitingBytes_ -= job.Size();
      busy_ = true;
      lock.unlock();
      if (job.snapshot) {
        WriteSnapshot(job);
      } else {
        WriteRecord(job);
      }
      lock.lock();
      busy_ = false;
      if (waiting_.empty()) idle_.notify_all();
      continue;
    }
    if (unsynced_ && (syncRequested_ || stopping_ || Clock::now() >= syncDue_)) {
      syncRequested_ = false;
      lock.unlock();
      SyncLog();
      lock.lock();
      continue;
    }
    syncRequested_ = false;
    if (stopping_) break;
    const auto ready = [this] { return stopping_ || syncRequested_ || !waiting_.empty() || !on_; };
    if (unsynced_) {
      wake_.wait_until(lock, syncDue_, ready);
    } else {
      wake_.wait(lock, ready);
    }
  }
  lock.unlock();
  int ignored = 0;
  log_->Close(ignored);
}

std::u16string JournalWriter::Path(std::u16string_view suffix) const {
  return journal_files::InFolder(folder_, name_ + std::u16string(suffix));
}

void JournalWriter::Disk(std::string_view call) {
  if (options_.beforeDiskCall) options_.beforeDiskCall(call);
}

void JournalWriter::Fail(std::u16string_view what, std::u16string_view name, int error, int64_t atMs) {
  std::lock_guard lock(mutex_);
  GoOffLocked(Format(u"can't %s '%s': %s", {what, name, ErrorWords(error)}), atMs);
}

bool JournalWriter::WriteRecord(const Job& job) {
  if (!log_->IsOpen()) return false;
  Disk("write");
  int error = 0;
  if (!log_->Append(job.bytes, error)) {
    Fail(u"write", name_ + u".log", error, job.timeMs);
    return false;
  }
  lastJobMs_ = job.timeMs;
  if (!unsynced_) {
    unsynced_ = true;
    syncDue_ = Clock::now() + options_.syncInterval;
  }
  return true;
}

bool JournalWriter::SyncLog() {
  Disk("sync");
  int error = 0;
  if (!log_->Sync(error)) {
    Fail(u"write", name_ + u".log", error, lastJobMs_);
    return false;
  }
  unsynced_ = false;
  std::lock_guard lock(mutex_);
  ++syncs_;
  return true;
}

// Temporary file, sync, rename: a reader finds the old snapshot or the new
// one, whole. The generation before the current one goes only once the
// new snapshot is on the disk; the current one stays as the previous, in
// case the new one is found damaged later.
bool JournalWriter::WriteSnapshot(Job& job) {
  int error = 0;
  if (!folderReady_) {
    Disk("folder");
    if (!CreateFolders(folder_, error)) {
      Fail(u"create the folder", ShortenMiddle(folder_, kPathChars), error, job.timeMs);
      return false;
    }
    // A generation is never used twice, even after the journal was set
    // aside or the clock went back: the reader tells logs apart by it.
    bool damaged = false;
    const uint64_t used = journal_files::UsedGeneration(folder_, name_, damaged);
    // Files that could not be set aside are not ours to replace.
    if (damaged) name_ = FreeJournalName(folder_);
    generation_ = std::max({generation_, used, static_cast<uint64_t>(std::max<int64_t>(job.timeMs, 0))});
    folderReady_ = true;
  }
  // The records before it are in the snapshot; still, the previous
  // generation keeps them whole.
  if (unsynced_ && !SyncLog()) return false;
  job.extras.generation = generation_ + 1;
  const std::string bytes = JournalSnapshotFile(job.body, job.extras);
  lastSnapshotBytes_ = bytes.size();
  const std::u16string snapshot = Path(u".snapshot");
  const std::u16string temp = Path(u".snapshot.tmp");
  const std::u16string log = Path(u".log");
  const std::u16string previousSnapshot = Path(u".previous.snapshot");
  const std::u16string previousLog = Path(u".previous.log");
  Disk("snapshot");
  // A temporary file left by a crash is ours: its snapshot never counted.
  if (!RemoveFile(temp, error) && error != ENOENT) {
    Fail(u"write", name_ + u".snapshot", error, job.timeMs);
    return false;
  }
  if (WriteNewFile(temp, bytes, /*syncToDisk=*/true, error) != WriteStatus::Ok) {
    Fail(u"write", name_ + u".snapshot", error, job.timeMs);
    return false;
  }
  for (const std::u16string* old : {&previousSnapshot, &previousLog}) {
    if (!RemoveFile(*old, error) && error != ENOENT) {
      Fail(u"remove", old == &previousLog ? name_ + u".previous.log" : name_ + u".previous.snapshot", error,
           job.timeMs);
      return false;
    }
  }
  // The log first: a snapshot beside a log of its own generation is never
  // taken for another's.
  if (PathExists(log) && !RenameFile(log, previousLog, error)) {
    Fail(u"move", name_ + u".log", error, job.timeMs);
    return false;
  }
  if (PathExists(snapshot) && !RenameFile(snapshot, previousSnapshot, error)) {
    Fail(u"move", name_ + u".snapshot", error, job.timeMs);
    return false;
  }
  if (!RenameFile(temp, snapshot, error)) {
    Fail(u"write", name_ + u".snapshot", error, job.timeMs);
    return false;
  }
  auto fresh = std::make_unique<AppendFile>();
  std::string start;
  AppendJournalLogHeader(start, job.extras.generation, job.timeMs);
  if (!fresh->Open(log, AppendFile::Mode::CreateNew, error)) {
    Fail(u"create", name_ + u".log", error, job.timeMs);
    return false;
  }
  if (!fresh->Append(start, error) || !fresh->Sync(error)) {
    Fail(u"write", name_ + u".log", error, job.timeMs);
    return false;
  }
  if (!SyncFolder(folder_, error)) {
    Fail(u"write the folder", ShortenMiddle(folder_, kPathChars), error, job.timeMs);
    return false;
  }
  // The old log is the previous generation's now; its close may fail
  // without harm, as it was synced.
  int ignored = 0;
  log_->Close(ignored);
  log_ = std::move(fresh);
  generation_ = job.extras.generation;
  lastJobMs_ = job.timeMs;
  unsynced_ = false;
  std::lock_guard lock(mutex_);
  doneGeneration_ = generation_;
  return true;
}

// Over the mark a new log starts with: no new space needed, so it works on
// a full disk. The disk may be gone: nothing to do then.
void JournalWriter::MarkStopped(int64_t atMs) {
  folderReady_ = false;
  if (!log_->IsOpen()) return;
  Disk("stop");
  int error = 0;
  if (log_->WriteAt(kJournalStopMarkOffset, JournalStopMark(atMs), error)) log_->Sync(error);
  log_->Close(error);
  unsynced_ = false;
}

// Whether a snapshot would fit now: the folder, and a file the snapshot's
// size, written and synced.
bool JournalWriter::Probe() {
  Disk("probe");
  int error = 0;
  if (!CreateFolders(folder_, error)) return false;
  const std::u16string probe = Path(u".probe");
  RemoveFile(probe, error);
  if (WriteNewFile(probe, std::string(std::max<size_t>(lastSnapshotBytes_, 4096), '\0'), true, error) !=
      WriteStatus::Ok) {
    return false;
  }
  RemoveFile(probe, error);
  return true;
}

}  // namespace kv
