// The competition journal at the controller's door: restore at start,
// "Reopen Last Competition...", and the records of every change.
#include <memory>
#include <optional>

#include "output/titler_files.h"
#include "platform/clock.h"
#include "text/format.h"
#include "ui/core/controller.h"
#include "ui/core/race_selector.h"

namespace kv {

namespace {

// A notice (the journal went off) stands in the status line this long.
constexpr int kNoticeMilliseconds = 10000;

}  // namespace

std::u16string KestrelviewController::LastCompetitionFolder() const {
  return journalFolder_.empty() ? std::u16string() : journalFolder_ + u"last" + journalFolder_.back();
}

void KestrelviewController::OfferRestore() {
  if (journalFolder_.empty()) return;
  const std::optional<JournalContents> contents = ReadJournal(journalFolder_);
  if (!contents) return;
  std::unique_ptr<RebuiltCompetition> rebuilt = RebuildCompetition(*contents, state_.Races);
  int error = 0;
  if (rebuilt->endedCleanly) {
    // Kept for "Reopen Last Competition..." while this run keeps its own.
    MoveJournal(journalFolder_, LastCompetitionFolder(), error);
    return;
  }
  if (rebuilt->competitors != 0 && view_.AskYesNo(RestoreQuestion(*rebuilt), kAppName)) {
    AdoptRebuilt(std::move(rebuilt));
    return;
  }
  // One wrong click loses nothing: the journal stays on disk under its date.
  SetJournalAside(journalFolder_, WallClockMilliseconds(), error);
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

void KestrelviewController::OnReopenLastCompetition() {
  const std::u16string last = LastCompetitionFolder();
  const std::optional<JournalContents> contents = last.empty() ? std::nullopt : ReadJournal(last);
  if (!contents) {
    view_.ShowMessage(u"There is no last competition to reopen.", kAppName, MessageIcon::Information);
    return;
  }
  std::unique_ptr<RebuiltCompetition> rebuilt = RebuildCompetition(*contents, state_.Races);
  if (!view_.AskYesNo(RestoreQuestion(*rebuilt), kAppName)) return;
  // The competition of now stays on disk under its date.
  journal_.reset();
  int error = 0;
  SetJournalAside(journalFolder_, WallClockMilliseconds(), error);
  AdoptRebuilt(std::move(rebuilt));
}

// The journal starts with the first change after start, from a snapshot
// of the competition as it is before that change.
bool KestrelviewController::JournalReady() {
  if (journalFolder_.empty() || journalOff_) return false;
  if (!journal_) {
    journal_ = std::make_unique<JournalWriter>(journalFolder_);
    journal_->Snapshot(state_, view_.SelectedRaceItem(), view_.IsRun2Checked(), JournalCallerState());
  }
  CheckJournal();
  return !journalOff_;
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
  journal_->Append(static_cast<uint8_t>(kind), payload);
  CheckJournal();
}

void KestrelviewController::RecordSelection() {
  if (journalFolder_.empty()) return;
  Record(JournalKind::Selection, SelectionPayload(view_.SelectedRaceItem(), view_.IsRun2Checked()));
}

void KestrelviewController::TakeSnapshot() {
  if (!JournalReady()) return;
  journal_->Snapshot(state_, view_.SelectedRaceItem(), view_.IsRun2Checked(), JournalCallerState());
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

// A full or read-only disk never stops the show: the status line says so
// once and everything else goes on.
void KestrelviewController::CheckJournal() {
  if (journalOff_ || !journal_ || journal_->On()) return;
  journalOff_ = true;
  notice_ = Format(u"Journal off: %s", {journal_->ErrorText()});
  noticeMilliseconds_ = kNoticeMilliseconds;
  ShowStatusLine();
}

}  // namespace kv
