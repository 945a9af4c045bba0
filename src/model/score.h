#pragma once
// The score columns every output shows (Score1, Score2, Score): run 1's
// points, run 2's own points and the total. The record keeps run 1's points
// and, once run 2 is ranked, the total; run 2's share is their difference.
#include <cstdint>

#include "model/player_record.h"

namespace kv {

struct ScoreColumns {
  int32_t RunOne = 0;
  // 0 until run 2 has a total.
  int32_t RunTwo = 0;
  // The total after run 2, else run 1's points.
  int32_t Total = 0;
};

ScoreColumns ScoreColumnsOf(const PlayerRecord& record);

// The points of one run (0 or 1) on their own, as a graphic shows them.
inline int32_t RunPoints(const ScoreColumns& score, int run) { return run == 1 ? score.RunTwo : score.RunOne; }

}  // namespace kv
