#include "ui/core/titler_trigger.h"

#include <algorithm>
#include <utility>

#include "text/format.h"
#include "text/numbers.h"

namespace kv {

namespace {

int RepeatSlot(int timerId) { return timerId == kSpeedRepeatTimer ? 0 : 1; }

}  // namespace

std::u16string DroppedCueText(uint32_t hotKeyLParam, int32_t bib) {
  return Format(u"%s for bib %d dropped: Current.csv was held by another program",
                {hotKeyLParam == kHotKeyF10 ? u"F10" : u"F11", bib});
}

TitlerTrigger::TitlerTrigger(const std::u16string& resultPath, CompetitionState& state, WindowServices& window,
                             TitlerCue& cue, std::function<void(bool found)> cued,
                             std::function<void(std::u16string_view text)> dropped)
    : resultPath_(resultPath),
      state_(state),
      window_(window),
      cue_(cue),
      cued_(std::move(cued)),
      dropped_(std::move(dropped)),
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
  DropCuesOfAnotherJumper();
  // A cue of the same kind still waiting for the file is this one.
  std::erase_if(pending_, [hotKeyLParam](const PendingCue& p) { return p.key == hotKeyLParam; });
  pending_.push_back({hotKeyLParam, timerId});
  pendingFor_ = Jumper::Of(state_.Current);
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
  if (status == SaveStatus::Failed) ReportFailure(errorText);
}

void TitlerTrigger::DropCuesOfAnotherJumper() {
  if (pending_.empty() || pendingFor_ == Jumper::Of(state_.Current)) return;
  std::vector<PendingCue> cues;
  cues.swap(pending_);
  if (!dropped_) return;
  for (const PendingCue& cue : cues) dropped_(DroppedCueText(cue.key, pendingFor_.bib));
}

SaveStatus TitlerTrigger::Place(std::u16string& errorText) {
  // The file about to be written is the jumper's on the hill now.
  DropCuesOfAnotherJumper();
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
  if (std::exchange(held_, false)) {
    window_.StopWindowTimer(kCurrentRetryTimer);
    // "Keeps trying" is over, one way or the other.
    if (noticeOpen_) window_.CloseNotice();
  }
  std::vector<PendingCue> cues;
  cues.swap(pending_);
  // Without the file, the cues would show the previous jumper.
  if (status == SaveStatus::Failed || state_.Current == nullptr) return status;
  fileShows_ = Jumper::Of(state_.Current);
  // The repeats count from the moment the file is in place.
  for (const PendingCue& cue : cues) {
    Post(cue.key);
    repeatFor_[RepeatSlot(cue.timerId)] = pendingFor_;
    window_.StartWindowTimer(cue.timerId, kCueRepeatMilliseconds);
  }
  return status;
}

void TitlerTrigger::Post(uint32_t hotKeyLParam) {
  const bool found = cue_.Post(hotKeyLParam);
  if (cued_) cued_(found);
}

void TitlerTrigger::ReportFailure(const std::u16string& errorText) {
  if (noticeOpen_) {
    failureAfterNotice_ = errorText;
    return;
  }
  if (boxOpen_) return;
  boxOpen_ = true;
  window_.ShowMessage(errorText, kSaveCurrentCaption, MessageIcon::Error);
  boxOpen_ = false;
}

// The retries go on while the notice is open: the file may come free, and
// the notice closes then.
void TitlerTrigger::ShowHeldNotice() {
  if (boxOpen_ || noticeOpen_) return;
  noticeOpen_ = true;
  window_.ShowNotice(kCurrentHeldNotice, kSaveCurrentCaption, MessageIcon::Warning);
  noticeOpen_ = false;
  if (!failureAfterNotice_.empty()) ReportFailure(std::exchange(failureAfterNotice_, {}));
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
    if (status == SaveStatus::Failed) {
      ReportFailure(errorText);
    } else if (status == SaveStatus::Held && heldMilliseconds_ >= kCurrentHeldBoxMilliseconds &&
               !std::exchange(heldBoxShown_, true)) {
      ShowHeldNotice();
    }
    return;
  }
  if (timerId != kSpeedRepeatTimer && timerId != kDistanceRepeatTimer) return;
  window_.StopWindowTimer(timerId);
  // Current.csv still shows the previous values while it is held, and
  // another jumper's once a result row or the next jumper moved Current.
  if (held_ || repeatFor_[RepeatSlot(timerId)] != fileShows_) return;
  Post(timerId == kSpeedRepeatTimer ? kHotKeyF10 : kHotKeyF11);
}

}  // namespace kv
