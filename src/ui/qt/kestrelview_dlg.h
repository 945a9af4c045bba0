#pragma once
// The main window: the standings of the selected race and run, the current
// jumper, the connection status and the buttons. What the buttons and timers
// do lives in the toolkit-free controller; this class is its view.
#include <QDialog>
#include <map>
#include <memory>

#include "model/competition_state.h"
#include "platform/titler_cue.h"
#include "platform/trace.h"
#include "ui/core/controller.h"
#include "ui/core/main_view.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSettings;
class QTableView;
class QTimer;

namespace kv::qt {

class DialogUnits;
class ElidedLabel;
class FeedRelay;
class FileDialogs;
class MessageBoxes;
class StandingsModel;

class CKestrelviewDlg final : public QDialog, public MainView {
  Q_OBJECT

 public:
  enum ControlId {
    kIdExit = 1000,
    kIdStandings = 1001,
    kIdImport = 1002,
    kIdSaveProject = 1003,
    kIdLoadProject = 1004,
    kIdTcpSettings = 1005,
    kIdWatch = 1006,
    kIdRace = 1007,
    kIdRun2 = 1011,
    kIdPageCount = 1013,
    kIdResultDir = 1014,
    kIdSaveResult = 1040,
    kIdStatus = 1041,
    kIdCurrentPlayer = 1042,
    kIdSaveStart = 1043,
    kIdSaveAsLast = 1044,
    kIdIndicator = 1045,
    kIdTitler = 1046,
    kIdJournalMark = 1051,
  };

  struct Services {
    MessageBoxes* messages = nullptr;  // required
    FileDialogs* files = nullptr;      // required
    TitlerCue* cue = nullptr;          // required
    TraceSink* trace = nullptr;        // required
  };

  CKestrelviewDlg(const Services& services, std::u16string raceListPath, QWidget* parent = nullptr);
  ~CKestrelviewDlg() override;

  // The persistent settings, at the top level of the store.
  void LoadSettings(QSettings& profile);
  void SaveSettings(QSettings& profile) const;

  // Race list, columns, first race, status timer. False when the window
  // had to close (no race list); the operator has been told.
  bool InitDialog();
  // Initialises the window and runs it modally until "Exit". Returns at once
  // when initialisation closed the window.
  int DoModal();

  CompetitionState& State() { return state_; }
  kv::Settings& Settings() { return settings_; }
  KestrelviewController& Controller() { return *controller_; }
  QWidget* Control(int id) const;
  // The toolkit timer behind a window timer; none before its first start.
  const QTimer* WindowTimer(int id) const;
  template <class T>
  T* Control(int id) const {
    return qobject_cast<T*>(Control(id));
  }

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

  // Only "Exit" ends the window: Enter, Escape and the close button do not.
  void accept() override {}
  void reject() override {}

 signals:
  // Every write of the current-player line, for whoever watches the window.
  void currentPlayerTextSet(const QString& text);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void CreateControls();
  QPushButton* AddButton(const DialogUnits& du, int id, const QString& text, int x, int y, int width, int height);
  void ShowAbout();

  CompetitionState state_;
  kv::Settings settings_;
  Services services_;
  std::u16string raceListPath_;
  std::map<int, QWidget*> controls_;
  std::map<int, QTimer*> timers_;
  // Bumped at each start and stop of a timer: a timeout handed on before
  // then is stale.
  std::map<int, unsigned> timerRounds_;
  QTableView* standings_ = nullptr;
  StandingsModel* standingsModel_ = nullptr;
  QComboBox* race_ = nullptr;
  QCheckBox* watch_ = nullptr;
  QCheckBox* run2_ = nullptr;
  ElidedLabel* status_ = nullptr;
  ElidedLabel* titler_ = nullptr;
  ElidedLabel* currentPlayer_ = nullptr;
  ElidedLabel* journalMark_ = nullptr;
  QLabel* pageCount_ = nullptr;
  QLabel* indicator_ = nullptr;
  bool closing_ = false;
  std::shared_ptr<FeedRelay> relay_;
  std::unique_ptr<KestrelviewController> controller_;
};

}  // namespace kv::qt
