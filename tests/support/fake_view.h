#pragma once
// A main view that records what the logic asked of the window, with the
// rows formatted when asked, as a real list formats them when it paints.
#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/standings.h"
#include "ui/core/main_view.h"

namespace kv::test {

struct ShownMessage {
  std::u16string text;
  std::u16string caption;
  MessageIcon icon;
  bool notice = false;        // a box the logic may close
  bool closedByCode = false;  // the logic closed it while it was open
};

class FakeView : public MainView {
 public:
  // Window services.
  int raceItem = 0;
  bool run2 = false;
  bool watch = false;
  bool indicator = false;
  int pageCount = 0;
  std::vector<std::u16string> raceItems;
  std::map<int, int> runningTimers;  // id -> milliseconds
  std::vector<int> timerStarts;      // every start, in order
  std::vector<ShownMessage> messages;
  // Runs once while the next message box is "open", as the nested loop
  // would; one-shot so that a faulty guard shows up as a second box rather
  // than endless recursion.
  std::function<void()> onMessage;
  int openBoxes = 0;
  int deepestBoxNesting = 0;
  // The notice open now, as an index into messages.
  std::optional<size_t> openNotice;

  // Main view.
  std::u16string statusText = u"TCP not connected";
  std::u16string currentText = u"Current player info...";
  int currentTextUpdates = 0;
  int clientWidth = 702;
  std::vector<StandingsColumn> columns;
  std::vector<StandingsRow> rows;
  int rowRefills = 0;
  bool closed = false;

  std::function<PlayerInfoResult(PlayerRecord&)> playerInfo = [](PlayerRecord&) { return PlayerInfoResult::Cancel; };
  std::vector<int32_t> playerInfoBips;
  std::function<bool(uint32_t&, int32_t&, bool&)> tcpSettings = [](uint32_t&, int32_t&, bool&) { return false; };
  std::u16string titlerText;
  std::u16string journalMark;
  // Questions asked, and the answers to give in order (No when none is left).
  std::vector<std::u16string> questions;
  std::vector<bool> answers;
  std::function<bool(LiveDataSettings&)> liveDataSettings = [](LiveDataSettings&) { return false; };
  // Every list "Reopen Competition" showed, and the pick to give (none:
  // Cancel).
  std::vector<std::vector<KeptCompetitionRow>> reopenLists;
  std::optional<size_t> reopenPick;
  std::function<bool(HillDialogValues&)> hillSettings = [](HillDialogValues&) { return false; };
  std::optional<std::u16string> fileDialogAnswer;
  std::vector<FileDialogRequest> fileDialogs;

  int SelectedRaceItem() const override { return raceItem; }
  bool IsRun2Checked() const override { return run2; }
  void AddRaceItem(std::u16string_view text) override { raceItems.emplace_back(text); }
  void ShowLastIndicator(bool show) override { indicator = show; }
  void StartWindowTimer(int id, int milliseconds) override {
    runningTimers[id] = milliseconds;
    timerStarts.push_back(id);
  }
  void StopWindowTimer(int id) override { runningTimers.erase(id); }
  void SetPageCount(int count) override { pageCount = count; }
  bool IsWatchChecked() const override { return watch; }
  void SetWatchCheck(bool checked) override { watch = checked; }
  void ShowMessage(std::u16string_view text, std::u16string_view caption, MessageIcon icon) override {
    messages.push_back({std::u16string(text), std::u16string(caption), icon});
    ++openBoxes;
    deepestBoxNesting = std::max(deepestBoxNesting, openBoxes);
    if (auto nested = std::exchange(onMessage, nullptr)) nested();
    --openBoxes;
  }

  void ShowNotice(std::u16string_view text, std::u16string_view caption, MessageIcon icon) override {
    messages.push_back({std::u16string(text), std::u16string(caption), icon, true});
    const std::optional<size_t> outer = std::exchange(openNotice, messages.size() - 1);
    ++openBoxes;
    deepestBoxNesting = std::max(deepestBoxNesting, openBoxes);
    if (auto nested = std::exchange(onMessage, nullptr)) nested();
    --openBoxes;
    openNotice = outer;
  }
  void CloseNotice() override {
    if (openNotice) messages[*openNotice].closedByCode = true;
    openNotice.reset();
  }

  bool AskYesNo(std::u16string_view text, std::u16string_view) override {
    questions.emplace_back(text);
    if (answers.empty()) return false;
    const bool yes = answers.front();
    answers.erase(answers.begin());
    return yes;
  }

  void SetStatusText(std::u16string_view text) override { statusText = text; }
  void SetTitlerText(std::u16string_view text) override { titlerText = text; }
  void SetJournalMark(std::u16string_view text) override { journalMark = text; }
  void SetCurrentPlayerText(std::u16string_view text) override {
    currentText = text;
    ++currentTextUpdates;
  }
  void SelectRaceItem(int index) override { raceItem = index; }
  void SetRun2Checked(bool checked) override { run2 = checked; }
  int StandingsClientWidth() const override { return clientWidth; }
  void SetStandingsColumns(const std::vector<StandingsColumn>& value) override { columns = value; }
  void SetStandingsRows(std::vector<StandingsRow> value) override {
    rows = std::move(value);
    ++rowRefills;
  }
  // Made when asked, as a real list makes them when it paints: rows left
  // pointing at records that are gone show up here (under ASan at once).
  std::u16string StandingsCellText(int row, int column) const override {
    if (row < 0 || static_cast<size_t>(row) >= rows.size()) return {};
    return FormatStandingsCell(rows[static_cast<size_t>(row)], static_cast<size_t>(column));
  }
  std::vector<StandingsRowTexts> Texts() const {
    std::vector<StandingsRowTexts> texts;
    for (const StandingsRow& row : rows) texts.push_back(FormatStandingsRow(row));
    return texts;
  }
  // playerInfo edits a copy of shown, as the dialog's boxes would.
  PlayerInfoResult RunPlayerInfo(const PlayerRecord& shown, PlayerRecord& edited) override {
    playerInfoBips.push_back(shown.Bip);
    PlayerRecord boxes = shown;
    const PlayerInfoResult result = playerInfo(boxes);
    if (result != PlayerInfoResult::Cancel) edited = std::move(boxes);
    return result;
  }
  bool RunTcpSettings(uint32_t& ip, int32_t& port, bool& reconnect) override {
    return tcpSettings(ip, port, reconnect);
  }
  bool RunLiveDataSettings(LiveDataSettings& settings) override { return liveDataSettings(settings); }
  std::optional<size_t> RunReopenCompetition(const std::vector<KeptCompetitionRow>& list) override {
    reopenLists.push_back(list);
    return reopenPick;
  }
  bool RunHillSettings(HillDialogValues& values) override { return hillSettings(values); }
  std::optional<std::u16string> RunFileDialog(const FileDialogRequest& request) override {
    fileDialogs.push_back(request);
    return fileDialogAnswer;
  }
  void CloseWindow() override { closed = true; }

  bool TimerRunning(int id) const { return runningTimers.count(id) != 0; }
};

}  // namespace kv::test
