#pragma once
// What the parser changed in the competition, told as it happens, for
// whoever shows the competition beyond the titler files (the live data).

namespace kv {

enum class FeedChange {
  // A jumper came on the hill, or a value of the jumper on the hill arrived.
  Jumper,
  // "ClearList": the jump ended, the result list begins.
  EndOfJump,
  // A record of the result list: ranks, distances or points.
  ResultRow,
};

class FeedEvents {
 public:
  virtual ~FeedEvents() = default;
  // On the user-interface thread, inside the parser: must not block.
  virtual void OnFeedChange(FeedChange change) = 0;
  // After each received block: a place to publish what a block changes
  // once rather than at each of its records.
  virtual void OnBlockParsed() = 0;
};

}  // namespace kv
