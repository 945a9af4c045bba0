#pragma once
// What the parser changed in the competition, told as it happens: the
// controller cues the titling program, runs the window's timers and
// publishes the live data from it.
#include <string_view>

namespace kv {

enum class FeedChange {
  // A jumper came on the hill, or a value of the jumper on the hill arrived.
  Jumper,
  // "ClearList": the jump ended, the result list begins.
  EndOfJump,
  // A record of the result list: ranks, distances or points.
  ResultRow,
};

// The values of the jumper on the hill that cue the titling program.
enum class CueValue { Speed, Distance };

class FeedEvents {
 public:
  virtual ~FeedEvents() = default;
  // All on the user-interface thread, inside the parser's Feed.
  virtual void OnFeedChange(FeedChange change) = 0;
  // A non-empty speed or distance of the block's run, already in the record
  // of the jumper on the hill; told before the change of its record.
  virtual void OnCueValue(CueValue cue, std::u16string_view value) = 0;
  // The jumper on the hill finished: he is Last now.
  virtual void OnJumpEnded() = 0;
  // After each received block: a place to publish what a block changes
  // once rather than at each of its records.
  virtual void OnBlockParsed() = 0;
};

}  // namespace kv
