#pragma once
// The main window (dialog 102): the standings of the selected race and run,
// the current jumper, the connection status and the buttons. What the
// buttons and timers do lives in the toolkit-free controller; this class is
// its view.
#include <windows.h>

#include <memory>
#include <string>

#include "model/competition_state.h"
#include "platform/titler_cue.h"
#include "platform/trace.h"
#include "ui/core/controller.h"
#include "ui/core/main_view.h"

namespace kv::win32 {

class FeedWindow;
class FileDialogs;
class MessageBoxes;
class RegistryProfile;

class CKestrelviewDlg final : public MainView {
 public:
  struct Services {
    MessageBoxes* messages = nullptr;  // required
    FileDialogs* files = nullptr;      // required
    TitlerCue* cue = nullptr;          // required
    TraceSink* trace = nullptr;        // required
  };

  CKestrelviewDlg(const Services& services, std::u16string raceListPath);
  // Stops the connection without waiting for its receive thread.
  ~CKestrelviewDlg() override;
  CKestrelviewDlg(const CKestrelviewDlg&) = delete;
  CKestrelviewDlg& operator=(const CKestrelviewDlg&) = delete;

  // The persistent settings, directly in the application's key.
  void LoadSettings(const RegistryProfile& profile);
  void SaveSettings(const RegistryProfile& profile) const;

  // Runs the window modally until "Exit"; returns at once when
  // initialisation closed it (no race list).
  INT_PTR DoModal();
  // Creates the window without a loop of its own, for a caller that pumps
  // messages itself. False when initialisation closed it.
  bool Create();

  HWND Window() const { return window_; }
  CompetitionState& State() { return state_; }
  kv::Settings& Settings() { return settings_; }
  KestrelviewController& Controller() { return *controller_; }

  // WindowServices
  int SelectedRaceItem() const override;
  bool IsRun2Checked() const override;
  void AddRaceItem(std::u16string_view text) override;
  void ShowLastIndicator(bool show) override;
  void StartWindowTimer(int id, int milliseconds) override;
  void StopWindowTimer(int id) override;
  void SetPageCount(int count) override;
  bool IsWatchChecked() const override;
  void SetWatchCheck(bool checked) override;
  void ShowMessage(std::u16string_view text, std::u16string_view caption, MessageIcon icon) override;
  bool AskYesNo(std::u16string_view text, std::u16string_view caption) override;
  void ShowNotice(std::u16string_view text, std::u16string_view caption, MessageIcon icon) override;
  void CloseNotice() override;

  // MainView
  void SetStatusText(std::u16string_view text) override;
  void SetCurrentPlayerText(std::u16string_view text) override;
  void SetTitlerText(std::u16string_view text) override;
  void SetJournalMark(std::u16string_view text) override;
  void SelectRaceItem(int index) override;
  void SetRun2Checked(bool checked) override;
  int StandingsClientWidth() const override;
  void SetStandingsColumns(const std::vector<StandingsColumn>& columns) override;
  void SetStandingsRows(std::vector<StandingsRow> rows) override;
  std::u16string StandingsCellText(int row, int column) const override;
  PlayerInfoResult RunPlayerInfo(const PlayerRecord& shown, PlayerRecord& edited) override;
  bool RunTcpSettings(uint32_t& ip, int32_t& port, bool& reconnect) override;
  bool RunLiveDataSettings(LiveDataSettings& settings) override;
  std::optional<size_t> RunReopenCompetition(const std::vector<KeptCompetitionRow>& rows) override;
  bool RunHillSettings(HillDialogValues& values) override;
  std::optional<std::u16string> RunFileDialog(const FileDialogRequest& request) override;
  void CloseWindow() override;

 private:
  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void OnInitDialog(HWND window);
  void SetUpIndicator();
  bool OnCommand(int id, int code);
  void ReleaseWindow();
  HWND Item(int id) const { return GetDlgItem(window_, id); }
  // The reply of a message whose result a dialog reports through the window.
  INT_PTR Reply(LRESULT result);

  CompetitionState state_;
  kv::Settings settings_;
  Services services_;
  std::u16string raceListPath_;
  HWND window_ = nullptr;
  bool modal_ = false;
  bool closing_ = false;
  HICON bigIcon_ = nullptr;
  HICON smallIcon_ = nullptr;
  HICON indicatorIcon_ = nullptr;
  HBRUSH journalMarkBrush_ = nullptr;
  std::shared_ptr<FeedWindow> feed_;
  std::unique_ptr<KestrelviewController> controller_;
};

}  // namespace kv::win32
