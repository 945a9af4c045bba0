#include "model/score.h"

namespace kv {

namespace {

// Wraps like the 32-bit arithmetic the file format grew up with: hostile
// points must not overflow a signed subtraction.
int32_t WrappingDifference(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

}  // namespace

ScoreColumns ScoreColumnsOf(const PlayerRecord& record) {
  const int32_t runOne = record.Points[0];
  const int32_t total = record.Points[1];
  ScoreColumns score;
  score.RunOne = runOne;
  score.RunTwo = total > 0 ? WrappingDifference(total, runOne) : 0;
  score.Total = total > 0 ? total : runOne;
  return score;
}

}  // namespace kv
