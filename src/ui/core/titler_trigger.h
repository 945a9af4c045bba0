#pragma once
// Cues the titling program: the Current file first, then F10 (speed) or F11
// (distance), repeated once 3,000 ms after the last trigger of its kind.
#include <cstdint>
#include <string>
#include <string_view>

#include "model/competition_state.h"
#include "platform/titler_cue.h"
#include "ui/core/window_services.h"

namespace kv {

inline constexpr int kCueRepeatMilliseconds = 3000;

class TitlerTrigger {
 public:
  // resultPath: the setting, read at each cue.
  TitlerTrigger(const std::u16string& resultPath, CompetitionState& state, WindowServices& window, TitlerCue& cue);

  // A value of the jumper on the hill, shown with run's values.
  void SpeedTrigger(std::u16string_view value, int run);
  void DistanceTrigger(std::u16string_view value, int run);
  void PostTitlerHotKey(uint32_t hotKeyLParam);
  // Expiry of the speed or distance repeat timer.
  void OnRepeatTimer(int timerId);

 private:
  void Trigger(std::u16string_view value, int run, uint32_t hotKeyLParam, int timerId);
  const std::u16string& resultPath_;
  CompetitionState& state_;
  WindowServices& window_;
  TitlerCue& cue_;
};

}  // namespace kv
