#pragma once
// Cues the titling program: the Current file first, then F10 (speed) or F11
// (distance), repeated once 3,000 ms after the last trigger of its kind.
// A Current file that another program holds is tried again from a short
// timer, never with a pause: the cue waits for the file, since it would
// show the previous jumper. A cue only ever goes out over its own jumper's
// file: one still waiting when the jumper on the hill changes is dropped.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "model/competition_state.h"
#include "output/titler_files.h"
#include "platform/titler_cue.h"
#include "ui/core/window_services.h"

namespace kv {

inline constexpr int kCueRepeatMilliseconds = 3000;
inline constexpr int kCurrentRetryMilliseconds = 100;
// A Current file held this long is reported in a box that closes itself
// once the file is written.
inline constexpr int kCurrentHeldBoxMilliseconds = 3000;
inline constexpr std::u16string_view kSaveCurrentCaption = u"Save Current Player Info";
inline constexpr std::u16string_view kCurrentHeldNotice =
    u"Current.csv is held open by another program; Kestrelview keeps trying";

// Writes Current.csv or Last.csv; the file layer's, or a test's.
using PlayerFileWriter = std::function<SaveStatus(std::u16string_view resultPath, const PlayerRecord& record,
                                                  int run, PlayerFile which, std::u16string& errorText)>;

// "F11 for bib 17 dropped: Current.csv was held by another program".
std::u16string DroppedCueText(uint32_t hotKeyLParam, int32_t bib);

class TitlerTrigger {
 public:
  // resultPath: the setting, read at each write. cued: told after each
  // cue whether a window of the titling program took it. dropped: told
  // of each cue dropped because its jumper left the hill while it waited.
  TitlerTrigger(const std::u16string& resultPath, CompetitionState& state, WindowServices& window, TitlerCue& cue,
                std::function<void(bool found)> cued, std::function<void(std::u16string_view text)> dropped = {});

  // A value of the jumper on the hill, shown with run's values.
  void SpeedTrigger(std::u16string_view value, int run);
  void DistanceTrigger(std::u16string_view value, int run);
  // Current.csv for the current jumper with run's values, as the status
  // loop writes it when Current moved. Failed: the box of a failed write.
  void WriteCurrentFile(int run);
  // Expiry of the speed or distance repeat timer, or of the retry timer.
  void OnTimer(int timerId);
  // Another program holds Current.csv and a write waits for it.
  bool CurrentHeld() const { return held_; }

  void SetWriterForTests(PlayerFileWriter writer) { writer_ = std::move(writer); }
  // Told after each Current.csv put in place, of the record and run it
  // was written from; asked: by WriteCurrentFile, not for a cue or a retry.
  using CurrentWritten = std::function<void(const PlayerRecord& record, int run, bool asked)>;
  void SetCurrentWritten(CurrentWritten written) { currentWritten_ = std::move(written); }

 private:
  struct PendingCue {
    uint32_t key;
    int timerId;
  };
  // Who a cue or the file is for: the record and its bib, so that a record
  // replaced at the same address is not taken for the same jumper.
  struct Jumper {
    const PlayerRecord* record = nullptr;
    int32_t bib = 0;
    static Jumper Of(const PlayerRecord* r) { return r == nullptr ? Jumper{} : Jumper{r, r->Bip}; }
    bool operator==(const Jumper&) const = default;
  };
  void Trigger(std::u16string_view value, int run, uint32_t hotKeyLParam, int timerId);
  // Tries to put Current.csv in place; the waiting cues go out once it is.
  SaveStatus Place(std::u16string& errorText);
  // The waiting cues of a jumper no longer on the hill, told and forgotten.
  void DropCuesOfAnotherJumper();
  void Post(uint32_t hotKeyLParam);
  // The box of a failed write; while the held notice is open, after it.
  void ReportFailure(const std::u16string& errorText);
  void ShowHeldNotice();

  const std::u16string& resultPath_;
  CompetitionState& state_;
  WindowServices& window_;
  TitlerCue& cue_;
  std::function<void(bool found)> cued_;
  std::function<void(std::u16string_view text)> dropped_;
  PlayerFileWriter writer_;
  CurrentWritten currentWritten_;
  bool asked_ = false;  // Place runs for WriteCurrentFile
  std::vector<PendingCue> pending_;
  Jumper pendingFor_;
  // The jumper each repeat belongs to (speed, distance), and the one whose
  // values Current.csv holds.
  Jumper repeatFor_[2];
  Jumper fileShows_;
  int pendingRun_ = 0;
  bool held_ = false;
  int heldMilliseconds_ = 0;
  bool heldBoxShown_ = false;
  bool boxOpen_ = false;
  bool noticeOpen_ = false;
  std::u16string failureAfterNotice_;
};

}  // namespace kv
