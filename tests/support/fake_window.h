#pragma once
// A WindowServices that records what the logic asked of the window.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "model/window_services.h"

namespace kv::test {

struct ShownMessage {
  std::u16string text;
  std::u16string caption;
  MessageIcon icon;
};

class FakeWindow : public WindowServices {
 public:
  int raceItem = 0;
  bool run2 = false;
  bool watch = false;
  bool indicator = false;
  int pageCount = 0;
  std::vector<std::u16string> raceItems;
  std::map<int, int> runningTimers;  // id -> milliseconds
  std::vector<int> timerStarts;      // every start, in order
  std::vector<ShownMessage> messages;
  // Runs while a message box is "open", as the nested loop would.
  std::function<void()> onMessage;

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
    if (onMessage) onMessage();
  }
  bool TimerRunning(int id) const { return runningTimers.count(id) != 0; }
};

}  // namespace kv::test
