#pragma once
// A main view that records what the controller asked of the window, and a
// fixture with a started controller over a two-race list.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/trace.h"
#include "support/fake_window.h"
#include "support/player.h"
#include "support/recording_cue.h"
#include "support/temp_dir.h"
#include "support/test_os.h"
#include "text/utf.h"
#include "ui/core/controller.h"

namespace kv::test {

class FakeView : public MainView {
 public:
  // Window services.
  int raceItem = -1;
  bool run2 = false;
  bool watch = false;
  bool indicator = false;
  int pageCount = 0;
  std::vector<std::u16string> raceItems;
  std::map<int, int> runningTimers;  // id -> milliseconds
  std::vector<ShownMessage> messages;
  // Runs once while the next message box is "open", as the nested loop
  // would; one-shot so that a faulty guard shows up as a second box rather
  // than endless recursion.
  std::function<void()> onMessage;
  int openBoxes = 0;
  int deepestBoxNesting = 0;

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
  std::function<bool(uint32_t&, int32_t&)> tcpSettings = [](uint32_t&, int32_t&) { return false; };
  std::function<bool(LiveDataSettings&)> liveDataSettings = [](LiveDataSettings&) { return false; };
  std::optional<std::u16string> fileDialogAnswer;
  std::vector<FileDialogRequest> fileDialogs;

  int SelectedRaceItem() const override { return raceItem; }
  bool IsRun2Checked() const override { return run2; }
  void AddRaceItem(std::u16string_view text) override { raceItems.emplace_back(text); }
  void ShowLastIndicator(bool show) override { indicator = show; }
  void StartWindowTimer(int id, int milliseconds) override { runningTimers[id] = milliseconds; }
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

  void SetStatusText(std::u16string_view text) override { statusText = text; }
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
  PlayerInfoResult RunPlayerInfo(PlayerRecord& record) override {
    playerInfoBips.push_back(record.Bip);
    return playerInfo(record);
  }
  bool RunTcpSettings(uint32_t& ip, int32_t& port) override { return tcpSettings(ip, port); }
  bool RunLiveDataSettings(LiveDataSettings& settings) override { return liveDataSettings(settings); }
  std::optional<std::u16string> RunFileDialog(const FileDialogRequest& request) override {
    fileDialogs.push_back(request);
    return fileDialogAnswer;
  }
  void CloseWindow() override { closed = true; }

  bool TimerRunning(int id) const { return runningTimers.count(id) != 0; }
};

inline StandingsRowTexts Row(std::u16string pos, std::u16string rank, std::u16string bib, std::u16string name,
                        std::u16string country, std::u16string score) {
  return {std::move(pos), std::move(rank), std::move(bib), std::move(name), std::move(country), std::move(score)};
}

// A started window over races 1 (men) and 2 (ladies), with results going to
// the test's own folder.
class ControllerTest : public ::testing::Test {
 protected:
  explicit ControllerTest(FeedHandOver handOver = [](const FeedBlock&) { return 0; }) {
    WriteBytes(dir.path() / "race.csv", Utf16LeFile("1,0,Men HS140\n2,1,Ladies HS98\n"));
    controller = std::make_unique<KestrelviewController>(state, view, cue, trace, std::move(handOver));
    state.ResultPath = dir.u16("Result.csv");
  }

  void SetUp() override { ASSERT_TRUE(controller->InitWindow(dir.u16("race.csv"))); }

  PlayerRecord& Add(PlayerRecord record) { return state.Players.emplace_back(std::move(record)); }

  // Race 1: Doe (17) and Roe (5, ranked in both runs); race 2: Lee, who
  // shares bib 17.
  void AddCompetitors() {
    Add(Player().Bib(17).Race(1).Pos(1).Name(u"Doe John").Region(u"NOR"));
    Add(Player().Bib(5).Race(1).Pos(2).Name(u"Roe Rick").Region(u"AUT").Result(0, 1, 1234).Result(1, 2, 2500));
    Add(Player().Bib(17).Race(2).Pos(1).Name(u"Lee Lara").Region(u"SLO"));
  }

  void Tick() { controller->OnTimer(kStatusTimer); }

  void FeedText(std::string_view bytes) {
    controller->Parser().Feed(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  }

  std::string ResultFile(const std::string& name) const { return ReadBytes(dir.path() / name); }

  TempDir dir;
  CompetitionState state;
  FakeView view;
  RecordingCue cue;
  NullTraceSink trace;
  std::unique_ptr<KestrelviewController> controller;
};

}  // namespace kv::test
