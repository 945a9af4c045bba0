#include "ui/core/controller.h"

#include <utility>

#include "files/player_import.h"
#include "files/project_file.h"
#include "model/file_messages.h"
#include "model/points.h"
#include "model/standings.h"
#include "output/titler_files.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "text/format.h"
#include "text/numbers.h"
#include "ui/core/race_selector.h"
#include "ui/core/save_buttons.h"

namespace kv {

namespace {

constexpr std::u16string_view kNoRaceListMessage =
    u"There is no file with race list!\r\n\r\n"
    u"Put file 'race.csv' (UNICODE) near EXE-file.\r\n\r\n"
    u"File must have 3 colums: RaceIndex, Woman(1/0), RaceName";

constexpr int kStatusPeriodMilliseconds = 100;
// The last jumper's indicator shows this long before Last.csv is written.
constexpr int kLastFileDelayMilliseconds = 500;

constexpr std::u16string_view kStartWatchingCaption = u"Start TCP Watching";
constexpr std::u16string_view kStartWatchingMessage = u"Start TCP Watching";
constexpr std::u16string_view kServerStoppedMessage = u"TCP server stopped !!!";


constexpr std::u16string_view kCsvFilter = u"CSV files (*.csv)|*.csv|";
constexpr std::u16string_view kProjectFilter = u" Project file (*.KestrelProj)|*.KestrelProj|";
constexpr std::u16string_view kResultFilter = u"Result files (*.csv)|*.csv|";

// Sets a guard flag for the length of a scope; a message box inside may run
// further ticks, and an exception must not leave the guard set for good.
class GuardScope {
 public:
  explicit GuardScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~GuardScope() { flag_ = false; }
  GuardScope(const GuardScope&) = delete;
  GuardScope& operator=(const GuardScope&) = delete;

 private:
  bool& flag_;
};

// Save asks for an existing folder (no overwrite prompt); load for an
// existing file.
FileDialogRequest ProjectDialogRequest(FileDialogMode mode, const std::u16string& initialPath) {
  FileDialogRequest request;
  request.Mode = mode;
  request.Filter = kProjectFilter;
  request.DefaultExtension = u".KestrelProj";
  request.InitialPath = initialPath;
  request.FileMustExist = mode == FileDialogMode::Open;
  request.HideReadOnly = mode == FileDialogMode::Save;
  request.PathMustExist = mode == FileDialogMode::Save;
  return request;
}

std::u16string CurrentPlayerLine(const PlayerRecord& r) {
  return Format(u"BIP:%d  Speed=%s/%s  Distance=%s/%s  Score=%s/%s",
                {r.Bip, r.Speed[0], r.Speed[1], r.Distance[0], r.Distance[1], PointsToText(r.Points[0]),
                 PointsToText(r.Points[1])});
}

}  // namespace

KestrelviewController::KestrelviewController(CompetitionState& state, kv::Settings& settings, MainView& view,
                                             TitlerCue& cue, TraceSink& trace, FeedHandOver handOver)
    : state_(state),
      settings_(settings),
      view_(view),
      trigger_(settings.ResultPath, state, view, cue, [this](bool found) { ShowTitlerPresence(found); },
               [this](std::u16string_view text) { ShowDroppedCue(text); }),
      parser_(state, trace),
      tcp_(std::move(handOver)) {
  parser_.SetEvents(this);
  trigger_.SetCurrentWritten(
      [this](const PlayerRecord& record, int run, bool asked) { OnCurrentFileWritten(record, run, asked); });
}

KestrelviewController::~KestrelviewController() = default;

Selection KestrelviewController::Selected() const { return ReadSelection(state_, view_); }

bool KestrelviewController::InitWindow(const std::u16string& raceListPath) {
  if (!LoadRaceList(state_, view_, raceListPath)) {
    view_.ShowMessage(kNoRaceListMessage, kAppName, MessageIcon::Error);
    // The window is on its way out: nothing else of it is set up.
    view_.CloseWindow();
    return false;
  }
  view_.SetStandingsColumns(StandingsColumns(view_.StandingsClientWidth()));
  view_.SelectRaceItem(0);
  view_.SetRun2Checked(false);
  view_.StartWindowTimer(kStatusTimer, kStatusPeriodMilliseconds);
  StartLiveData();
  OfferRestore();
  // The first snapshot's disk work is done before the operator connects,
  // not on the way of the first block's cue.
  JournalReady();
  return true;
}

void KestrelviewController::OnTimer(int timerId) {
  switch (timerId) {
    case kSpeedRepeatTimer:
    case kDistanceRepeatTimer:
      trigger_.OnTimer(timerId);
      break;
    case kLastTimer:
      LastTimer();
      break;
    case kCurrentRetryTimer:
      trigger_.OnTimer(timerId);
      break;
    case kReconnectTimer:
      ReconnectTick();
      break;
    default:
      StatusLoop();
      break;
  }
}

// The one place where the screen and the Current file catch up with the
// feed. Each flag is cleared before its work, so a change raised while a
// message box of this loop is open is picked up by a later tick.
void KestrelviewController::StatusLoop() {
  if (statusLoopBusy_) return;
  GuardScope busy(statusLoopBusy_);

  if (tcp_.TakeStatusChange()) {
    if (tcp_.Watching()) {
      tcpStatus_ = Format(u"TCP data size = %d", {tcp_.BytesReceived()});
    } else {
      tcpStatus_ = u"TCP not connected";
    }
  }
  JournalTick();
  if (noticeMilliseconds_ > 0 && (noticeMilliseconds_ -= kStatusPeriodMilliseconds) <= 0) notice_.clear();
  if (cueNoticeMilliseconds_ > 0 && (cueNoticeMilliseconds_ -= kStatusPeriodMilliseconds) <= 0) cueNotice_.clear();
  ShowStatusLine();

  if (state_.CurrentChanged) {
    state_.CurrentChanged = false;
    // A held file is tried again from its own timer; a failed one is a box.
    trigger_.WriteCurrentFile(SelectedRun(view_));
    // Read Current again: the feed may have moved it, or cleared it with a
    // "ClearList", while the box was open.
    ShowCurrentPlayer();
  }

  // The feed that raised it has published its lists already.
  if (state_.StandingsChanged) {
    state_.StandingsChanged = false;
    RefreshStandingsView();
  }
}

void KestrelviewController::ShowCurrentPlayer() {
  if (state_.Current != nullptr) {
    view_.SetCurrentPlayerText(CurrentPlayerLine(*state_.Current));
  } else {
    view_.SetCurrentPlayerText(u"No current player");
  }
}

void KestrelviewController::ShowTitlerPresence(bool found) {
  if (found) {
    view_.SetTitlerText(Format(u"Lumacaptioner cued %s", {LocalTimeOfDay(WallClockMilliseconds() / 1000)}));
  } else {
    view_.SetTitlerText(u"Lumacaptioner not found");
  }
}

void KestrelviewController::LastTimer() {
  view_.ShowLastIndicator(false);
  view_.StopWindowTimer(kLastTimer);
  lastFileDue_ = false;
  std::u16string error;
  const int run = SelectedRun(view_);
  if (state_.Last != nullptr && SavePlayerInfo(settings_.ResultPath, *state_.Last, run, PlayerFile::Last, error)) {
    lastFile_ = PlayerFileCopy{*state_.Last, run};
    if (!journalFolder_.empty()) Record(JournalKind::LastFile, LastFilePayload(&*lastFile_));
    return;
  }
  // No longer due: a restore leaves Last.csv as this left it.
  if (!journalFolder_.empty()) Record(JournalKind::LastFile, LastFilePayload(nullptr));
  if (state_.Last == nullptr || lastBoxOpen_) return;
  GuardScope open(lastBoxOpen_);
  view_.ShowMessage(error, u"Save Last Player Info", MessageIcon::Error);
}

int KestrelviewController::OnFeedData(const FeedBlock& block) {
  switch (tcp_.Accept(block)) {
    case BlockKind::Stale:
      return 0;
    case BlockKind::Closed:
      Record(JournalKind::ConnectionEnd);
      // The operator asked for the link to come back by itself: no box.
      if (settings_.Reconnect && view_.IsWatchChecked()) {
        BeginReconnect();
        return 0;
      }
      view_.ShowMessage(kServerStoppedMessage, kAppName, MessageIcon::Warning);
      // The operator may have restarted watching while the box was open.
      if (tcp_.IsLive(block)) StopWatching();
      return 0;
    case BlockKind::Data:
      break;
  }
  OnFeedBytes(block.data, static_cast<size_t>(block.count));
  return tcp_.IsLive(block) ? 1 : 0;
}

void KestrelviewController::OnFeedBytes(const unsigned char* data, size_t count) {
  blockSelection_ = Selected();
  if (!journalFolder_.empty()) {
    BlockPayload(blockSelection_, data, count, blockRecord_);
    Record(JournalKind::Block, blockRecord_);
  }
  parser_.Feed(data, count, blockSelection_);
  if (journal_ && (journal_->WantsSnapshot() || (rolloverBytes_ != 0 && journal_->LogBytes() >= rolloverBytes_))) {
    TakeSnapshot();
  }
}

void KestrelviewController::StartWatching() {
  EndReconnect();
  if (tcp_.Watching()) return;
  std::u16string errorText;
  if (tcp_.Connect(settings_.ServerIp, settings_.ServerPort, errorText)) {
    Record(JournalKind::ConnectionStart);
    parser_.Reset();
    view_.ShowMessage(kStartWatchingMessage, kAppName, MessageIcon::None);
    // The server may have gone while the box was open; a ticked box over a
    // dead connection would tell the operator the feed is live.
    if (tcp_.Watching() && !view_.IsWatchChecked()) view_.SetWatchCheck(true);
    return;
  }
  view_.ShowMessage(errorText, kStartWatchingCaption, MessageIcon::Error);
  StopWatching();
}

void KestrelviewController::StopWatching() {
  EndReconnect();
  tcp_.Stop();
  if (view_.IsWatchChecked()) view_.SetWatchCheck(false);
}

void KestrelviewController::OnImport() {
  FileDialogRequest request;
  request.Mode = FileDialogMode::Open;
  request.Filter = kCsvFilter;
  request.DefaultExtension = u".csv";
  request.InitialPath = settings_.PlayersCsvPath;
  request.FileMustExist = true;
  const auto path = view_.RunFileDialog(request);
  if (!path) return;
  std::u16string error;
  bool opened = false;
  const bool imported =
      ImportPlayers(state_, *path, error, [this] { RefreshStandings(); }, &opened, MayEmptyList(*path, u"Import Player's Info"));
  // Kept even when the file turns out unreadable: the dialog reopens there.
  if (opened) settings_.PlayersCsvPath = *path;
  if (imported) TakeSnapshot();
  live_.PublishJumpers(state_, Selected());
  if (!imported) view_.ShowMessage(error, u"Import Player's Info", MessageIcon::Error);
}

EmptyListQuestion KestrelviewController::MayEmptyList(const std::u16string& path, std::u16string_view caption) {
  return [this, &path, caption] { return view_.AskYesNo(EmptyListQuestionText(path), caption); };
}

void KestrelviewController::OnSaveProject() {
  const auto path = view_.RunFileDialog(ProjectDialogRequest(FileDialogMode::Save, settings_.ProjectPath));
  if (!path) return;
  std::u16string error;
  if (!SaveProject(state_, *path, error)) {
    view_.ShowMessage(error, u"Save Project", MessageIcon::Error);
    return;
  }
  settings_.ProjectPath = *path;
}

void KestrelviewController::OnLoadProject() {
  const auto path = view_.RunFileDialog(ProjectDialogRequest(FileDialogMode::Open, settings_.ProjectPath));
  if (!path) return;
  std::u16string error;
  const bool loaded =
      LoadProject(state_, *path, error, [this] { RefreshStandings(); }, MayEmptyList(*path, u"Load Project"));
  if (loaded) settings_.ProjectPath = *path;
  if (loaded) TakeSnapshot();
  live_.PublishJumpers(state_, Selected());
  if (!loaded) view_.ShowMessage(error, u"Load Project", MessageIcon::Error);
}

void KestrelviewController::OnTcpSettings() {
  uint32_t ip = settings_.ServerIp;
  int32_t port = settings_.ServerPort;
  bool reconnect = settings_.Reconnect;
  if (!view_.RunTcpSettings(ip, port, reconnect)) return;
  settings_.Reconnect = reconnect;
  settings_.ServerIp = ip;
  settings_.ServerPort = port;
  // An open connection keeps its address; the new one applies at the next start.
  FollowWatchBox();
}

void KestrelviewController::OnWatchClicked() { FollowWatchBox(); }

void KestrelviewController::FollowWatchBox() {
  if (view_.IsWatchChecked()) {
    // A link being tried again picks up a new address at its next try.
    if (reconnecting_) return;
    StartWatching();
  } else {
    StopWatching();
  }
}

void KestrelviewController::OnRaceSelectionChanged() {
  RecordSelection();
  RefreshStandings();
}

void KestrelviewController::OnRun2Clicked() {
  RecordSelection();
  RefreshStandings();
  // The jumpers carry the values of the selected run.
  live_.PublishJumpers(state_, Selected());
}

void KestrelviewController::OnResultDir() {
  FileDialogRequest request;
  request.Mode = FileDialogMode::Save;
  request.Filter = kResultFilter;
  request.DefaultExtension = u".csv";
  request.InitialPath = settings_.ResultPath;
  request.HideReadOnly = true;
  request.PathMustExist = true;
  // Only the folder of the chosen path matters; nothing is created here.
  if (auto path = view_.RunFileDialog(request)) settings_.ResultPath = std::move(*path);
}

void KestrelviewController::OnStandingsDoubleClick(int row) {
  if (row < 0) return;
  // The list holds texts only; its "BIP" column ties a row to its record.
  const int32_t bib = ReadInt(view_.StandingsCellText(row, 2));
  PlayerRecord* record = FindByBip(state_, SelectedRace(state_, view_), bib);
  if (record == nullptr) return;
  PlayerRecord edited;
  const PlayerInfoResult result = view_.RunPlayerInfo(*record, edited);
  if (result == PlayerInfoResult::Cancel) return;
  // Journalled before it takes effect, as every change is.
  if (!journalFolder_.empty()) {
    const int32_t position = ListPosition(state_, record);
    Record(JournalKind::PlayerEdit, PlayerEditPayload(position, edited));
    if (result == PlayerInfoResult::SelectAsCurrent) Record(JournalKind::SelectAsCurrent, PositionPayload(position));
  }
  *record = std::move(edited);
  RefreshStandings();
  if (result == PlayerInfoResult::SelectAsCurrent) {
    state_.Last = record;
    state_.Current = record;
    // The operator puts him on air as the jumper on the hill.
    state_.OnHill = record;
    state_.CurrentChanged = true;
  }
  live_.PublishJumpers(state_, Selected());
}

void KestrelviewController::OnSaveResult() { SaveResultClicked(state_, settings_.ResultPath, view_); }

void KestrelviewController::OnSaveStart() { SaveStartClicked(state_, settings_.ResultPath, view_); }

void KestrelviewController::OnSaveAsLast() {
  if (state_.Last != nullptr) WriteLastFile(*state_.Last, SelectedRun(view_));
  live_.PublishJumpers(state_, Selected());
}

void KestrelviewController::OnExit() {
  EndJournal();
  view_.CloseWindow();
}

void KestrelviewController::OnLiveData() {
  LiveDataSettings settings;
  settings.Port = settings_.LiveDataPort;
  settings.AllowOthers = settings_.LiveDataAllowOthers;
  settings.Status = LiveDataStatus();
  if (!view_.RunLiveDataSettings(settings)) return;
  const bool same = settings.Port == settings_.LiveDataPort && settings.AllowOthers == settings_.LiveDataAllowOthers;
  const int32_t oldPort = settings_.LiveDataPort;
  const bool oldAllowOthers = settings_.LiveDataAllowOthers;
  settings_.LiveDataPort = settings.Port;
  settings_.LiveDataAllowOthers = settings.AllowOthers;
  // Unchanged settings keep the clients connected; a server that failed
  // to start gets another try.
  if (same && (live_.Running() || settings_.LiveDataPort == 0)) return;
  if (StartLiveData() || same) return;
  // Only a port that serves is stored: a refused one would come back at
  // the next start, and in the dialog, with no live data behind it.
  settings_.LiveDataPort = oldPort;
  settings_.LiveDataAllowOthers = oldAllowOthers;
}

std::u16string KestrelviewController::LiveDataStatus() const {
  if (live_.Running()) {
    const std::u16string host = settings_.LiveDataAllowOthers ? u"this computer's address" : u"127.0.0.1";
    return Format(u"Serving at http://%s:%d/", {host, static_cast<int>(live_.Port())});
  }
  return settings_.LiveDataPort == 0 ? u"Off" : u"Not running";
}

bool KestrelviewController::StartLiveData() {
  const int32_t port = settings_.LiveDataPort;
  if (port <= 0 || port > 65535) {
    live_.Stop();
    return true;
  }
  std::u16string error;
  live_.SetHills(state_, Selected(), settings_.Hills);
  // A server that cannot move to the new port keeps serving on the old one.
  if (!live_.Start(state_, Selected(), static_cast<uint16_t>(port), settings_.LiveDataAllowOthers, error)) {
    // The files and cues carry on without it.
    view_.ShowMessage(error, u"Live Data", MessageIcon::Warning);
    return false;
  }
  return true;
}

void KestrelviewController::OnFeedChange(FeedChange change) {
  jumpersUnpublished_ = true;
  if (change == FeedChange::ResultRow) resultRowsUnpublished_ = true;
}

// The records of one block arrived together: they go out as one change,
// right after the cues they caused. The last jumper's rank and points come
// with the result list.
void KestrelviewController::OnBlockParsed() {
  if (std::exchange(jumpersUnpublished_, false)) live_.PublishJumpers(state_, blockSelection_);
  if (std::exchange(resultRowsUnpublished_, false)) live_.PublishSelectedRace(state_, blockSelection_);
}

void KestrelviewController::OnCueValue(CueValue cue, std::u16string_view value) {
  if (cue == CueValue::Speed) {
    trigger_.SpeedTrigger(value, blockSelection_.run);
  } else {
    trigger_.DistanceTrigger(value, blockSelection_.run);
  }
}

void KestrelviewController::OnJumpEnded() {
  if (journal_) journal_->RequestSync();
  lastFileDue_ = true;
  view_.ShowLastIndicator(true);
  view_.StartWindowTimer(kLastTimer, kLastFileDelayMilliseconds);
}

void KestrelviewController::RefreshStandings() {
  RefreshStandingsView();
  live_.PublishStandings(state_, Selected());
}

void KestrelviewController::RefreshStandingsView() {
  const auto race = SelectedRace(state_, view_);
  if (!race) {
    view_.SetStandingsRows({});
  } else {
    view_.SetStandingsRows(BuildStandingsRows(state_, *race, SelectedRun(view_)));
  }
}

}  // namespace kv
