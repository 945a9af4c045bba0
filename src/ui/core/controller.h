#pragma once
// Everything the main window does, independent of the toolkit: start-up,
// the status loop and the timers, the buttons, the list double-click.
#include <memory>
#include <string>

#include "feed/scoring_stream_parser.h"
#include "feed/tcp_client.h"
#include "feed/titler_trigger.h"
#include "live/live_data.h"
#include "model/competition_state.h"
#include "platform/titler_cue.h"
#include "platform/trace.h"
#include "ui/core/main_view.h"

namespace kv {

class KestrelviewController : private FeedEvents {
 public:
  KestrelviewController(CompetitionState& state, MainView& view, TitlerCue& cue, TraceSink& trace,
                        FeedHandOver handOver);
  ~KestrelviewController() override;

  // Window initialisation; race list from raceListPath. False when the
  // window must close (the message has been shown).
  bool InitWindow(const std::u16string& raceListPath);

  void OnTimer(int timerId);
  int OnFeedData(const FeedBlock& block);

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

  // The list on screen and the live data's lists.
  void RefreshStandings();

  CompetitionState& State() { return state_; }
  // The parser the received blocks go to; lets a caller feed bytes without
  // a connection.
  ScoringStreamParser& Parser() { return parser_; }
  LiveData& Live() { return live_; }

 private:
  void StatusLoop();
  void LastTimer();
  void StartLiveData();
  std::u16string LiveDataStatus() const;
  void RefreshStandingsView();
  // The live data hears of the feed's changes as they happen and
  // publishes them at the end of the block that brought them.
  void OnFeedChange(FeedChange change) override;
  void OnBlockParsed() override;

  CompetitionState& state_;
  MainView& view_;
  TitlerTrigger trigger_;
  ScoringStreamParser parser_;
  TcpClient tcp_;
  LiveData live_;
  // Keep the status loop and the timer-203 box from nesting into themselves
  // while a message box runs its nested loop.
  bool statusLoopBusy_ = false;
  bool lastBoxOpen_ = false;
  bool jumpersUnpublished_ = false;
  bool resultRowsUnpublished_ = false;
};

}  // namespace kv
