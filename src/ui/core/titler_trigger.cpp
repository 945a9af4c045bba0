#include "ui/core/titler_trigger.h"

#include "output/titler_files.h"
#include "text/numbers.h"

namespace kv {

TitlerTrigger::TitlerTrigger(const std::u16string& resultPath, CompetitionState& state, WindowServices& window,
                             TitlerCue& cue)
    : resultPath_(resultPath), state_(state), window_(window), cue_(cue) {}

void TitlerTrigger::SpeedTrigger(std::u16string_view value, int run) {
  Trigger(value, run, kHotKeyF10, kSpeedRepeatTimer);
}

void TitlerTrigger::DistanceTrigger(std::u16string_view value, int run) {
  Trigger(value, run, kHotKeyF11, kDistanceRepeatTimer);
}

void TitlerTrigger::Trigger(std::u16string_view value, int run, uint32_t hotKeyLParam, int timerId) {
  if (state_.Current == nullptr) return;
  // Also false for NaN (atof reads "nan"): not a speed or a distance.
  if (!(ReadDouble(value) >= 1.0)) return;
  // The titling program reads Current.csv when the key arrives: no file, no cue.
  std::u16string errorText;
  if (!SavePlayerInfo(resultPath_, *state_.Current, run, PlayerFile::Current, errorText)) return;
  PostTitlerHotKey(hotKeyLParam);
  window_.StartWindowTimer(timerId, kCueRepeatMilliseconds);
}

void TitlerTrigger::PostTitlerHotKey(uint32_t hotKeyLParam) { cue_.Post(hotKeyLParam); }

void TitlerTrigger::OnRepeatTimer(int timerId) {
  if (timerId == kSpeedRepeatTimer) {
    PostTitlerHotKey(kHotKeyF10);
  } else if (timerId == kDistanceRepeatTimer) {
    PostTitlerHotKey(kHotKeyF11);
  } else {
    return;
  }
  window_.StopWindowTimer(timerId);
}

}  // namespace kv
