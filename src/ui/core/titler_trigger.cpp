#include "ui/core/titler_trigger.h"

#include <algorithm>
#include <utility>

#include "text/numbers.h"

namespace kv {

TitlerTrigger::TitlerTrigger(const std::u16string& resultPath, CompetitionState& state, WindowServices& window,
                             TitlerCue& cue, std::function<void(bool found)> cued)
    : resultPath_(resultPath),
      state_(state),
      window_(window),
      cue_(cue),
      cued_(std::move(cued)),
      writer_(SavePlayerFile) {}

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
  // A cue of the same kind still waiting for the file is this one.
  std::erase_if(pending_, [hotKeyLParam](const PendingCue& p) { return p.key == hotKeyLParam; });
  pending_.push_back({hotKeyLParam, timerId});
  pendingRun_ = run;
  // The titling program reads Current.csv when the key arrives: no file,
  // no cue. A failure here is not a box: the status loop's write says it.
  std::u16string errorText;
  Place(errorText);
}

void TitlerTrigger::WriteCurrentFile(int run) {
  if (state_.Current == nullptr) return;
  pendingRun_ = run;
  std::u16string errorText;
  asked_ = true;
  const SaveStatus status = Place(errorText);
  asked_ = false;
  if (status != SaveStatus::Failed || boxOpen_) return;
  boxOpen_ = true;
  window_.ShowMessage(errorText, kSaveCurrentCaption, MessageIcon::Error);
  boxOpen_ = false;
}

SaveStatus TitlerTrigger::Place(std::u16string& errorText) {
  SaveStatus status = SaveStatus::Saved;
  if (state_.Current != nullptr) {
    status = writer_(resultPath_, *state_.Current, pendingRun_, PlayerFile::Current, errorText);
  }
  if (status == SaveStatus::Held) {
    if (!held_) {
      held_ = true;
      heldMilliseconds_ = 0;
      heldBoxShown_ = false;
      window_.StartWindowTimer(kCurrentRetryTimer, kCurrentRetryMilliseconds);
    }
    return status;
  }
  if (status == SaveStatus::Saved && state_.Current != nullptr && currentWritten_) {
    currentWritten_(*state_.Current, pendingRun_, asked_);
  }
  if (std::exchange(held_, false)) window_.StopWindowTimer(kCurrentRetryTimer);
  std::vector<PendingCue> cues;
  cues.swap(pending_);
  // Without the file, the cues would show the previous jumper.
  if (status == SaveStatus::Failed || state_.Current == nullptr) return status;
  // The repeats count from the moment the file is in place.
  for (const PendingCue& cue : cues) {
    Post(cue.key);
    window_.StartWindowTimer(cue.timerId, kCueRepeatMilliseconds);
  }
  return status;
}

void TitlerTrigger::Post(uint32_t hotKeyLParam) {
  const bool found = cue_.Post(hotKeyLParam);
  if (cued_) cued_(found);
}

void TitlerTrigger::OnTimer(int timerId) {
  if (timerId == kCurrentRetryTimer) {
    if (!held_) {
      window_.StopWindowTimer(kCurrentRetryTimer);
      return;
    }
    heldMilliseconds_ += kCurrentRetryMilliseconds;
    std::u16string errorText;
    const SaveStatus status = Place(errorText);
    const bool report = status == SaveStatus::Failed ||
                        (status == SaveStatus::Held && heldMilliseconds_ >= kCurrentHeldBoxMilliseconds &&
                         !std::exchange(heldBoxShown_, true));
    // The retries go on while the box is open: the file may come free.
    if (!report || boxOpen_) return;
    boxOpen_ = true;
    window_.ShowMessage(errorText, kSaveCurrentCaption, MessageIcon::Error);
    boxOpen_ = false;
    return;
  }
  if (timerId != kSpeedRepeatTimer && timerId != kDistanceRepeatTimer) return;
  window_.StopWindowTimer(timerId);
  // Current.csv still shows the previous jumper while it is held.
  if (held_) return;
  Post(timerId == kSpeedRepeatTimer ? kHotKeyF10 : kHotKeyF11);
}

}  // namespace kv
