// The competition journal at the controller's door: the folder's lock and
// the restore at start, "Reopen Competition...", the records of every
// change, and the mark that stays in the window while the journal is off.
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "files/journal_text.h"
#include "output/titler_files.h"
#include "platform/clock.h"
#include "text/format.h"
#include "text/shorten.h"
#include "ui/core/controller.h"
#include "ui/core/race_selector.h"

namespace kv {

namespace {

// A notice (a kept journal that could not be moved) stands in the status
// line this long; the journal-off mark stays as long as the state.
constexpr int kNoticeMilliseconds = 10000;
// A path in the mark: its start and its file name, the middle cut.
constexpr size_t kMarkPathChars = 48;

constexpr std::u16string_view kSecondInstanceMark =
    u"Journal off: Kestrelview is already running and keeps the journal";

std::u16string TimeText(int64_t ms) { return LocalTimeOfDay(ms / 1000); }

std::u16string DateTimeText(int64_t ms) {
  LocalDateTime local;
  if (!ToLocalDateTime(ms / 1000, local)) return {};
  return Format(u"%04d-%02d-%02d %s", {local.year, local.month, local.day, TimeText(ms)});
}

// "The journal of 14:03:22 is damaged and was kept as competition-...;
// the competition of 13:58:10 can be restored."
std::u16string DamagedSentence(const JournalRead& read, const RebuiltCompetition* before) {
  std::u16string text = read.keptName.empty()
                            ? Format(u"The journal of %s is damaged and was left where it is",
                                     {TimeText(read.damagedTimeMs)})
                            : Format(u"The journal of %s is damaged and was kept as %s",
                                     {TimeText(read.damagedTimeMs), read.keptName});
  if (before != nullptr && before->competitors != 0) {
    text += Format(u"; the competition of %s can be restored.", {TimeText(before->timeMs)});
  } else {
    text += u"; there is no earlier competition to restore.";
  }
  return text;
}

// The question that fits a kept competition.
std::u16string ReopenQuestion(const RebuiltCompetition& rebuilt, JournalEnding ended, int64_t stoppedAtMs) {
  const int competitors = static_cast<int>(rebuilt.competitors);
  const int results = static_cast<int>(rebuilt.withResults);
  std::u16string question;
  switch (ended) {
    case JournalEnding::Exit:
      question = Format(u"Reopen the competition that ended with Exit on %s (%d competitors, %d with results)?",
                        {DateTimeText(rebuilt.timeMs), competitors, results});
      break;
    case JournalEnding::Stopped:
      question = Format(u"Reopen the competition as it was on %s, when the journal stopped (results after that are "
                        u"missing; %d competitors, %d with results)?",
                        {DateTimeText(stoppedAtMs != 0 ? stoppedAtMs : rebuilt.timeMs), competitors, results});
      break;
    case JournalEnding::Damaged:
      question = Format(u"This journal was found damaged. Reopen what could be read of it, the competition as it was "
                        u"on %s (%d competitors, %d with results)?",
                        {DateTimeText(rebuilt.timeMs), competitors, results});
      break;
    case JournalEnding::SetAside:
    case JournalEnding::Unknown:
      question = Format(u"Reopen the competition set aside as it was on %s (%d competitors, %d with results)?",
                        {DateTimeText(rebuilt.timeMs), competitors, results});
      break;
  }
  return question + u" The competition of now is kept and can be reopened the same way.";
}

}  // namespace

// The folder is this run's alone, or the journal stays off for the whole
// run: a second window never reads, moves or writes the first one's files.
bool KestrelviewController::LockJournalFolder() {
  int error = 0;
  switch (journalLock_.TryAcquire(journalFolder_, error)) {
    case JournalFolderLock::Result::Held:
      return true;
    case JournalFolderLock::Result::HeldByAnother:
      journalOffText_ = kSecondInstanceMark;
      break;
    case JournalFolderLock::Result::Failed:
      journalOffText_ = Format(u"Journal off: can't lock '%s': %s",
                               {ShortenMiddle(journalFolder_, kMarkPathChars), ErrorWords(error)});
      break;
  }
  journalOff_ = true;
  ShowJournalMark();
  return false;
}

// A kept journal that could not be moved stays where it is; the new one
// takes a name of its own rather than write over it.
void KestrelviewController::KeepJournalAside(JournalEnding ending) {
  int error = 0;
  if (SetJournalAside(journalFolder_, WallClockMilliseconds(), ending, error)) return;
  journalName_ = FreeJournalName(journalFolder_);
  notice_ = Format(u"The last journal could not be moved (%s); it stays, the new one is %s",
                   {ErrorWords(error), journalName_});
  noticeMilliseconds_ = kNoticeMilliseconds;
  ShowStatusLine();
}

void KestrelviewController::OfferRestore() {
  if (journalFolder_.empty() || !LockJournalFolder()) return;
  PruneKeptJournals(journalFolder_, WallClockMilliseconds());
  JournalRead read = ReadJournal(journalFolder_);
  if (read.moveError != 0) journalName_ = FreeJournalName(journalFolder_);
  std::unique_ptr<RebuiltCompetition> rebuilt =
      read.contents ? RebuildCompetition(*read.contents, state_.Races) : nullptr;
  const std::u16string damaged = read.damaged ? DamagedSentence(read, rebuilt.get()) : std::u16string();
  if (!rebuilt || rebuilt->competitors == 0 || rebuilt->endedCleanly) {
    if (!damaged.empty()) view_.ShowMessage(damaged, kAppName, MessageIcon::Warning);
    // A clean run, or nothing worth asking about, is kept for "Reopen
    // Competition..." while this run keeps its own.
    if (rebuilt) KeepJournalAside(rebuilt->endedCleanly ? JournalEnding::Exit : JournalEnding::SetAside);
    return;
  }
  const int64_t stoppedAtMs = read.contents->stoppedAtMs;
  std::u16string question = RestoreQuestion(*rebuilt, stoppedAtMs);
  if (!damaged.empty()) question = damaged + u"\r\n\r\n" + question;
  if (view_.AskYesNo(question, kAppName)) {
    // Written on under its own name: the restored competition's snapshot
    // replaces it once it is on the disk.
    journalName_ = read.contents->name;
    AdoptRebuilt(std::move(rebuilt));
    return;
  }
  // One wrong click loses nothing: the journal stays on disk under its date.
  KeepJournalAside(stoppedAtMs != 0 ? JournalEnding::Stopped : JournalEnding::SetAside);
}

// The rebuilt competition becomes the live one: the list, the selection,
// the parser where the log left it, Current.csv and Last.csv as they were
// at the end of the log, the live data. "Watch" is the operator's.
void KestrelviewController::AdoptRebuilt(std::unique_ptr<RebuiltCompetition> rebuilt) {
  CompetitionState& from = rebuilt->state;
  const CallerState& carried = rebuilt->carried;
  PlayerRecord* current = from.Current;
  PlayerRecord* last = from.Last;
  PlayerRecord* onHill = from.OnHill;
  // The records move with their list nodes: the three stay valid.
  state_.ReplacePlayers(std::move(from.Players), [this] { view_.SetStandingsRows({}); });
  state_.Current = current;
  state_.Last = last;
  state_.OnHill = onHill;
  parser_.LoadState(carried.parser);
  if (rebuilt->raceItem >= 0 && static_cast<size_t>(rebuilt->raceItem) < state_.Races.size()) {
    view_.SelectRaceItem(rebuilt->raceItem);
  }
  view_.SetRun2Checked(rebuilt->run2);
  RefreshStandings();

  // The files the titling program reads, each once: as last written, or
  // anew where a write was due (the end of a jump, a move of Current).
  currentFile_ = carried.currentFile;
  lastFile_ = carried.lastFile;
  lastFileDue_ = false;
  std::u16string error;
  if (carried.lastFileDue && state_.Last != nullptr) {
    const int run = SelectedRun(view_);
    if (SavePlayerInfo(settings_.ResultPath, *state_.Last, run, PlayerFile::Last, error)) {
      lastFile_ = PlayerFileCopy{*state_.Last, run};
    } else {
      view_.ShowMessage(error, u"Save Last Player Info", MessageIcon::Error);
    }
  } else if (lastFile_ &&
             !SavePlayerInfo(settings_.ResultPath, lastFile_->record, lastFile_->run, PlayerFile::Last, error)) {
    view_.ShowMessage(error, u"Save Last Player Info", MessageIcon::Error);
  }
  if (currentFile_ &&
      !SavePlayerInfo(settings_.ResultPath, currentFile_->record, currentFile_->run, PlayerFile::Current, error)) {
    view_.ShowMessage(error, kSaveCurrentCaption, MessageIcon::Error);
  }
  // A due Current.csv follows at the next tick with the current line, as
  // for any move of Current.
  state_.CurrentChanged = carried.currentFileDue;
  if (!state_.CurrentChanged) ShowCurrentPlayer();
  live_.PublishJumpers(state_, Selected());
  TakeSnapshot();
}

struct KestrelviewController::KeptCompetition {
  KeptCompetitionRow row;
  int64_t timeMs = 0;
  int64_t stoppedAtMs = 0;
  std::unique_ptr<RebuiltCompetition> rebuilt;
};

std::vector<KestrelviewController::KeptCompetition> KestrelviewController::KeptCompetitions() const {
  std::vector<KeptCompetition> kept;
  if (journalFolder_.empty() || !journalLock_.Held()) return kept;
  for (const KeptJournal& journal : ListKeptJournals(journalFolder_)) {
    const std::optional<JournalContents> contents = ReadKeptJournal(journalFolder_, journal.name);
    if (!contents) continue;
    KeptCompetition competition;
    competition.rebuilt = RebuildCompetition(*contents, state_.Races);
    const RebuiltCompetition& rebuilt = *competition.rebuilt;
    competition.timeMs = rebuilt.timeMs;
    competition.stoppedAtMs = contents->stoppedAtMs;
    competition.row.competitors = static_cast<int>(rebuilt.competitors);
    competition.row.withResults = static_cast<int>(rebuilt.withResults);
    competition.row.ended = rebuilt.endedCleanly ? JournalEnding::Exit : journal.ending;
    if (!ToLocalDateTime(rebuilt.timeMs / 1000, competition.row.when)) competition.row.when = {};
    kept.push_back(std::move(competition));
  }
  std::stable_sort(kept.begin(), kept.end(),
                   [](const KeptCompetition& a, const KeptCompetition& b) { return a.timeMs > b.timeMs; });
  return kept;
}

void KestrelviewController::OnReopenCompetition() {
  if (journalOff_ && !journalLock_.Held()) {
    view_.ShowMessage(journalOffText_, kAppName, MessageIcon::Information);
    return;
  }
  std::vector<KeptCompetition> kept = KeptCompetitions();
  if (kept.empty()) {
    view_.ShowMessage(u"There is no kept competition to reopen.", kAppName, MessageIcon::Information);
    return;
  }
  std::vector<KeptCompetitionRow> rows;
  rows.reserve(kept.size());
  for (const KeptCompetition& competition : kept) rows.push_back(competition.row);
  const std::optional<size_t> picked = view_.RunReopenCompetition(rows);
  if (!picked || *picked >= kept.size()) return;
  KeptCompetition& chosen = kept[*picked];
  if (!view_.AskYesNo(ReopenQuestion(*chosen.rebuilt, chosen.row.ended, chosen.stoppedAtMs), kAppName)) return;
  // The competition of now stays on disk under its date, and can come back
  // the same way.
  journal_.reset();
  journalName_ = kJournalName;
  KeepJournalAside(JournalEnding::SetAside);
  AdoptRebuilt(std::move(chosen.rebuilt));
}

// The journal starts from a snapshot of the competition as it is: at start,
// or at the first change of a window set up without the start-up.
bool KestrelviewController::JournalReady() {
  if (journalFolder_.empty() || journalOff_) return false;
  // Never a journal without the folder's lock (a window set up without
  // the start-up that takes it).
  if (!journalLock_.Held() && !LockJournalFolder()) return false;
  if (!journal_) {
    JournalWriterOptions options;
    options.name = journalName_;
    journal_ = std::make_unique<JournalWriter>(journalFolder_, std::function<int64_t()>{}, std::move(options));
    journalSnapshots_ =
        journal_->Snapshot(state_, view_.SelectedRaceItem(), view_.IsRun2Checked(), JournalCallerState()) ? 1 : 0;
  }
  return true;
}

// The mark of a clean end; the journal goes to the disk as it closes. A
// run that only started, with no competitor, keeps nothing: a kept journal
// of it would only crowd the real ones out of "Reopen Competition...".
void KestrelviewController::EndJournal() {
  // A window without the folder's lock never has a journal_.
  if (!journal_) return;
  const bool empty = journal_->On() && journalSnapshots_ == 1 && journal_->LogBytes() == kJournalLogStartBytes &&
                     state_.Players.empty();
  if (!empty) journal_->Append(static_cast<uint8_t>(JournalKind::Exit), {});
  journal_->Close();
  int error = 0;
  // Left in place, it is set aside at the next start as before.
  if (empty) RemoveJournal(journalFolder_, journal_->Name(), error);
  journal_.reset();
}

std::string KestrelviewController::JournalCallerState() const {
  CallerState carried;
  carried.parser = parser_.SaveState();
  carried.lastFile = lastFile_;
  carried.currentFile = currentFile_;
  carried.lastFileDue = lastFileDue_;
  carried.currentFileDue = state_.CurrentChanged;
  return CallerStateBytes(carried);
}

void KestrelviewController::Record(JournalKind kind, std::string_view payload) {
  if (!JournalReady()) return;
  // A record the journal refuses turns it off, in view; the change goes on.
  journal_->Append(static_cast<uint8_t>(kind), payload);
  CheckJournal();
}

void KestrelviewController::RecordSelection() {
  if (journalFolder_.empty()) return;
  Record(JournalKind::Selection, SelectionPayload(view_.SelectedRaceItem(), view_.IsRun2Checked()));
}

void KestrelviewController::TakeSnapshot() {
  // A journal started now starts from this very snapshot.
  const bool started = !journal_;
  if (!JournalReady()) return;
  if (!started && journal_->Snapshot(state_, view_.SelectedRaceItem(), view_.IsRun2Checked(), JournalCallerState())) {
    ++journalSnapshots_;
  }
  CheckJournal();
}

// The files of the titling program, journalled once in place: a restore
// writes them as they were.
bool KestrelviewController::WriteLastFile(const PlayerRecord& record, int run) {
  std::u16string error;
  if (!SavePlayerInfo(settings_.ResultPath, record, run, PlayerFile::Last, error)) {
    view_.ShowMessage(error, u"Save Last Player Info", MessageIcon::Error);
    return false;
  }
  lastFile_ = PlayerFileCopy{record, run};
  if (!journalFolder_.empty()) Record(JournalKind::LastFile, LastFilePayload(&*lastFile_));
  return true;
}

void KestrelviewController::OnCurrentFileWritten(const PlayerRecord& record, int run, bool caughtUp) {
  currentFile_ = PlayerFileCopy{record, run};
  if (!journalFolder_.empty()) Record(JournalKind::CurrentFile, CurrentFilePayload(*currentFile_, caughtUp));
}

// Each tick: a journal that went off tries the disk on its own thread;
// once it can write again, a fresh snapshot makes it hold the whole show.
void KestrelviewController::JournalTick() {
  if (journal_ && !journalOff_ && !journal_->On() && journal_->WantsSnapshot()) {
    TakeSnapshot();
    return;
  }
  CheckJournal();
}

// A full, read-only or stalled disk never stops the show: the mark stays
// in the window for as long as the journal is off, with the cause.
void KestrelviewController::CheckJournal() {
  if (!journalOff_) {
    journalOffText_ = journal_ && !journal_->On() ? u"Journal off: " + journal_->ErrorText() : std::u16string();
  }
  ShowJournalMark();
}

void KestrelviewController::ShowJournalMark() {
  if (journalOffText_ == journalMarkShown_) return;
  journalMarkShown_ = journalOffText_;
  view_.SetJournalMark(journalMarkShown_);
}

}  // namespace kv
