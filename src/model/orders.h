#pragma once
// The orders of a race that the tables and the graphics show: the start
// list of a run and its result list. Both hold records of one race and keep
// ties in list order, so the same standings always give the same order.
#include <cstdint>
#include <vector>

#include "model/competition_state.h"

namespace kv {

// Run 0: every competitor by Pos. Run 1: those ranked in run 1, the
// last-ranked first, so that the leader jumps last.
std::vector<const PlayerRecord*> StartOrder(const CompetitionState& state, int32_t race, int run);
// Those ranked in run (0 or 1), best first.
std::vector<const PlayerRecord*> ResultOrder(const CompetitionState& state, int32_t race, int run);

}  // namespace kv
