#pragma once
// Cues the titling program: the Current file first, then F10 (speed) or F11
// (distance), repeated once 3,000 ms after the last trigger of its kind.
#include <cstdint>
#include <string_view>

#include "model/competition_state.h"
#include "platform/titler_cue.h"

namespace kv {

inline constexpr int kCueRepeatMilliseconds = 3000;

class TitlerTrigger {
 public:
  TitlerTrigger(CompetitionState& state, WindowServices& window, TitlerCue& cue);

  void SpeedTrigger(std::u16string_view value);
  void DistanceTrigger(std::u16string_view value);
  void PostTitlerHotKey(uint32_t hotKeyLParam);
  // Expiry of timer 201 or 202.
  void OnRepeatTimer(int timerId);

 private:
  void Trigger(std::u16string_view value, uint32_t hotKeyLParam, int timerId);
  CompetitionState& state_;
  WindowServices& window_;
  TitlerCue& cue_;
};

}  // namespace kv
