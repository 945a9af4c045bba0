#pragma once
// What the controller needs of the main window beyond the window services:
// set texts, fill the list, run the modal dialogs. The Qt and the Win32
// windows implement it; tests use a fake.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/player_record.h"
#include "ui/core/hill_dialog.h"
#include "model/standings.h"
#include "ui/core/kept_competitions.h"
#include "ui/core/standings_columns.h"
#include "ui/core/window_services.h"

namespace kv {

enum class FileDialogMode { Open, Save };

// A file dialog as the buttons ask for it; filter in the "Name (*.x)|*.x|" form.
struct FileDialogRequest {
  FileDialogMode Mode = FileDialogMode::Open;
  std::u16string Filter;
  std::u16string DefaultExtension;  // with its dot: ".csv"
  std::u16string InitialPath;
  bool FileMustExist = false;
  bool PathMustExist = false;
  bool HideReadOnly = false;
  bool OverwritePrompt = false;
};

enum class PlayerInfoResult { Cancel, Ok, SelectAsCurrent };

// What the "Live Data" dialog edits, and where the server can be reached now.
struct LiveDataSettings {
  int32_t Port = 0;  // 0 = off
  bool AllowOthers = false;
  std::u16string Status;  // shown, not edited
};

class MainView : public WindowServices {
 public:
  // The connection status line under the list.
  virtual void SetStatusText(std::u16string_view text) = 0;
  // The line that shows the current player.
  virtual void SetCurrentPlayerText(std::u16string_view text) = 0;
  // The short line that says whether the last cue found the titling program.
  virtual void SetTitlerText(std::u16string_view text) = 0;
  // The mark that stays in view while the journal is off; empty hides it.
  virtual void SetJournalMark(std::u16string_view text) = 0;

  virtual void SelectRaceItem(int index) = 0;
  virtual void SetRun2Checked(bool checked) = 0;

  // The standings list.
  virtual int StandingsClientWidth() const = 0;
  virtual void SetStandingsColumns(const std::vector<StandingsColumn>& columns) = 0;
  // Takes the rows: a refresh moves them into the list instead of copying.
  virtual void SetStandingsRows(std::vector<StandingsRow> rows) = 0;
  virtual std::u16string StandingsCellText(int row, int column) const = 0;

  // Modal dialogs. The Player Info dialog shows shown and never changes
  // it: on OK or "Select as Current", edited is shown as it is then with the
  // dialog's values over it; on Cancel edited is untouched.
  virtual PlayerInfoResult RunPlayerInfo(const PlayerRecord& shown, PlayerRecord& edited) = 0;
  // True on OK with the edited values in ip, port and reconnect.
  virtual bool RunTcpSettings(uint32_t& ip, int32_t& port, bool& reconnect) = 0;
  // True on OK with the edited values in settings. A front end without the
  // dialog leaves the feed off.
  virtual bool RunLiveDataSettings(LiveDataSettings& settings) {
    (void)settings;
    return false;
  }
  // "Reopen Competition": the list of rows; the index of the one picked
  // (OK or a double click), none on Cancel. A front end without the list
  // picks none.
  virtual std::optional<size_t> RunReopenCompetition(const std::vector<KeptCompetitionRow>& rows) {
    (void)rows;
    return std::nullopt;
  }
  // True on OK with values that ReadHillDialog accepts. A front end
  // without the dialog leaves the hills as they are.
  virtual bool RunHillSettings(HillDialogValues& values) {
    (void)values;
    return false;
  }
  // The chosen full path, or none when the operator cancelled.
  virtual std::optional<std::u16string> RunFileDialog(const FileDialogRequest& request) = 0;

  // Ends the main window (Exit, or the start-up failure).
  virtual void CloseWindow() = 0;
};

}  // namespace kv
