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
  const std::optional<JournalContents> contents = ReadJournal(journalFolder_).contents;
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
  SetJournalAside(journalFolder_, WallClockMilliseconds(), JournalEnding::SetAside, error);
}

// The rebuilt competition becomes the live one: the list, the selection,
// Current.csv and Last.csv once, the live data. "Watch" is the operator's.
void KestrelviewController::AdoptRebuilt(std::unique_ptr<RebuiltCompetition> rebuilt) {
  CompetitionState& from = rebuilt->state;
  PlayerRecord* current = from.Current;
  PlayerRecord* last = from.Last;
  PlayerRecord* onHill = from.OnHill;
  // The records move with their list nodes: the three stay valid.
  state_.ReplacePlayers(std::move(from.Players), [this] { view_.SetStandingsRows({}); });
  state_.Current = current;
  state_.Last = last;
  state_.OnHill = onHill;
  if (rebuilt->raceItem >= 0 && static_cast<size_t>(rebuilt->raceItem) < state_.Races.size()) {
    view_.SelectRaceItem(rebuilt->raceItem);
  }
  view_.SetRun2Checked(rebuilt->run2);
  RefreshStandings();
  // Current.csv and the current line follow at the next tick, as for any
  // move of Current; Last.csv is written here, once.
  state_.CurrentChanged = true;
  std::u16string error;
  if (state_.Last != nullptr &&
      !SavePlayerInfo(settings_.ResultPath, *state_.Last, SelectedRun(view_), PlayerFile::Last, error)) {
    view_.ShowMessage(error, u"Save Last Player Info", MessageIcon::Error);
  }
  live_.PublishJumpers(state_, Selected());
  TakeSnapshot();
}

void KestrelviewController::OnReopenLastCompetition() {
  const std::u16string last = LastCompetitionFolder();
  const std::optional<JournalContents> contents = last.empty() ? std::nullopt : ReadJournal(last).contents;
  if (!contents) {
    view_.ShowMessage(u"There is no last competition to reopen.", kAppName, MessageIcon::Information);
    return;
  }
  std::unique_ptr<RebuiltCompetition> rebuilt = RebuildCompetition(*contents, state_.Races);
  if (!view_.AskYesNo(RestoreQuestion(*rebuilt), kAppName)) return;
  // The competition of now stays on disk under its date.
  journal_.reset();
  int error = 0;
  SetJournalAside(journalFolder_, WallClockMilliseconds(), JournalEnding::SetAside, error);
  AdoptRebuilt(std::move(rebuilt));
}

// The journal starts with the first change after start, from a snapshot
// of the competition as it is before that change.
bool KestrelviewController::JournalReady() {
  if (journalFolder_.empty() || journalOff_) return false;
  if (!journal_) {
    journal_ = std::make_unique<JournalWriter>(journalFolder_);
    journal_->Snapshot(state_, view_.SelectedRaceItem(), view_.IsRun2Checked());
  }
  CheckJournal();
  return !journalOff_;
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
  journal_->Snapshot(state_, view_.SelectedRaceItem(), view_.IsRun2Checked());
  CheckJournal();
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
