#pragma once
// Everything the main window does, independent of the toolkit: start-up,
// the status loop and the timers, the buttons, the list double-click. It is
// the one door through which every change reaches the competition: received
// bytes, an import, a load, a Player Info change, the selection, the end of
// a connection. The front ends only forward to it.
#include <cstdint>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "feed/scoring_stream_parser.h"
#include "feed/tcp_client.h"
#include "live/live_data.h"
#include "model/competition_state.h"
#include "platform/titler_cue.h"
#include "platform/trace.h"
#include "ui/core/competition_journal.h"
#include "ui/core/main_view.h"
#include "ui/core/settings.h"
#include "ui/core/titler_trigger.h"

namespace kv {

class KestrelviewController : private FeedEvents {
 public:
  KestrelviewController(CompetitionState& state, kv::Settings& settings, MainView& view, TitlerCue& cue,
                        TraceSink& trace, FeedHandOver handOver);
  ~KestrelviewController() override;

  // Where the competition journal is kept; empty (the default) keeps none.
  // Set before InitWindow.
  void SetJournalFolder(std::u16string folder) { journalFolder_ = std::move(folder); }
  // The log's size at which a received block is followed by a new snapshot;
  // 0 (the default) leaves it to the journal. Tests make it small.
  void SetJournalRolloverBytes(uint64_t bytes) { rolloverBytes_ = bytes; }
  // Waits up to patience until the journal's thread has written all that
  // was handed over; false when it had not. For tests and tools.
  bool WaitUntilJournalWritten(std::chrono::milliseconds patience) {
    return !journal_ || journal_->WaitUntilWritten(patience);
  }
  // Of the journal's last snapshot; 0 while there is none.
  uint64_t JournalGeneration() const { return journal_ ? journal_->Generation() : 0; }

  // Window initialisation; race list from raceListPath. False when the
  // window must close (the message has been shown). A journal left by a run
  // that did not end through Exit is offered for restoring here.
  bool InitWindow(const std::u16string& raceListPath);

  void OnTimer(int timerId);
  // A block handed over by a receive thread; the reply goes back to it.
  int OnFeedData(const FeedBlock& block);
  // Bytes of the scoring stream, parsed with the selection of this moment.
  void OnFeedBytes(const unsigned char* data, size_t count);

  void OnImport();
  void OnSaveProject();
  void OnLoadProject();
  void OnTcpSettings();
  void OnWatchClicked();
  void OnRaceSelectionChanged();
  void OnRun2Clicked();
  void OnResultDir();
  void OnStandingsDoubleClick(int row);
  void OnSaveResult();
  void OnSaveStart();
  void OnSaveAsLast();
  void OnExit();
  // The "Live Data" dialog of the window's menu.
  void OnLiveData();
  // The "Hill..." dialog of the window's menu: the selected race's K-point,
  // for the distance to beat.
  void OnHill();
  // "Reopen Competition..." of the window's menu: the list of kept
  // competitions; the one picked comes back, the one of now is kept.
  void OnReopenCompetition();

  // The list on screen and the live data's lists.
  void RefreshStandings();

  // Connects to the scoring server of the settings and ticks "Watch";
  // says what went wrong in a box.
  void StartWatching();
  // Ends the connection, if any, and clears "Watch".
  void StopWatching();

  // Stands in for the writes of Current.csv: a test's file held by
  // another program.
  void SetPlayerFileWriterForTests(PlayerFileWriter writer) { trigger_.SetWriterForTests(std::move(writer)); }

  CompetitionState& State() { return state_; }
  kv::Settings& Settings() { return settings_; }
  const ScoringStreamParser& Parser() const { return parser_; }
  // What a journal snapshot taken now keeps beside the competitors: the
  // parser's state and what Current.csv and Last.csv were written from.
  std::string JournalCallerState() const;
  TcpClient& Connection() { return tcp_; }
  LiveData& Live() { return live_; }

 private:
  // Connects while "Watch" is ticked, disconnects while it is not.
  void FollowWatchBox();
  // The race and run the window selects now.
  Selection Selected() const;
  void StatusLoop();
  void ShowStatusLine();
  void ShowTitlerPresence(bool found);
  // The current-player line for Current as it is now.
  void ShowCurrentPlayer();
  // Last.csv from record with run's values; true when it is in place (the
  // journal then records it), else the box says why.
  bool WriteLastFile(const PlayerRecord& record, int run);
  void OnCurrentFileWritten(const PlayerRecord& record, int run, bool caughtUp);
  void ShowDroppedCue(std::u16string_view text);
  // The link that dropped is tried again while "Watch" stays ticked.
  void BeginReconnect();
  void TryReconnect();
  void ReconnectTick();
  void EndReconnect();
  EmptyListQuestion MayEmptyList(const std::u16string& path, std::u16string_view caption);
  // The journal: started with the window (or, in a window set up without
  // the start-up, at its first change), written before
  // each change takes effect, and given a new snapshot where a change
  // replaces the list.
  void OfferRestore();
  void AdoptRebuilt(std::unique_ptr<RebuiltCompetition> rebuilt);
  bool JournalReady();
  void Record(JournalKind kind, std::string_view payload = {});
  void RecordSelection();
  void TakeSnapshot();
  void EndJournal();
  void CheckJournal();
  void JournalTick();
  void ShowJournalMark();
  bool LockJournalFolder();
  void KeepJournalAside(JournalEnding ending);
  struct KeptCompetition;
  // Every kept journal, rebuilt, newest first.
  std::vector<KeptCompetition> KeptCompetitions() const;
  void LastTimer();
  // False when the port could not be opened (the operator was told).
  bool StartLiveData();
  std::u16string LiveDataStatus() const;
  void RefreshStandingsView();
  // The live data hears of the feed's changes as they happen and
  // publishes them at the end of the block that brought them.
  void OnFeedChange(FeedChange change) override;
  void OnCueValue(CueValue cue, std::u16string_view value) override;
  void OnJumpEnded() override;
  void OnBlockParsed() override;

  CompetitionState& state_;
  kv::Settings& settings_;
  MainView& view_;
  TitlerTrigger trigger_;
  ScoringStreamParser parser_;
  TcpClient tcp_;
  LiveData live_;
  // Of the block being parsed: the cues and the live data show its run.
  Selection blockSelection_;
  // Keep the status loop and the timer-203 box from nesting into themselves
  // while a message box runs its nested loop.
  bool statusLoopBusy_ = false;
  bool lastBoxOpen_ = false;
  bool jumpersUnpublished_ = false;
  std::u16string journalFolder_;
  std::unique_ptr<JournalWriter> journal_;
  int journalSnapshots_ = 0;  // taken by journal_
  std::string blockRecord_;  // a received block's payload, reused
  uint64_t rolloverBytes_ = 0;
  // Off for the whole run: another window keeps the journal, or the
  // folder could not be locked. A journal that went off by itself (a full
  // disk) is journal_'s own state, and heals.
  bool journalOff_ = false;
  JournalFolderLock journalLock_;
  std::u16string journalName_ = kJournalName;
  // Why the journal is off, shown in the window's mark while it lasts.
  std::u16string journalOffText_;
  std::u16string journalMarkShown_;
  bool reconnecting_ = false;
  int reconnectTry_ = 0;
  int reconnectMilliseconds_ = 0;
  // The status line: the connection's own text, a passing notice, a cue
  // dropped over a held file, and what is on screen now.
  std::u16string tcpStatus_ = u"TCP not connected";
  std::u16string notice_;
  int noticeMilliseconds_ = 0;
  std::u16string cueNotice_;
  int cueNoticeMilliseconds_ = 0;
  std::u16string statusShown_ = u"TCP not connected";
  bool resultRowsUnpublished_ = false;
  // What Current.csv and Last.csv were last written from, for the
  // journal: a restore writes them as they were.
  std::optional<PlayerFileCopy> currentFile_;
  std::optional<PlayerFileCopy> lastFile_;
  // The end of a jump started the Last.csv timer, which has not run.
  bool lastFileDue_ = false;
};

}  // namespace kv
