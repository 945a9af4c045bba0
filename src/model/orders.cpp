/*
 * Both orders come from one helper, which picks the records of a race and sorts pointers to them
 * by a key, smallest first. The records stay in state.Players, so an order must not outlive them.
 */
#include "model/orders.h"

#include <algorithm>

namespace kv {

namespace {

template <typename Keep, typename Key>
std::vector<const PlayerRecord*> Ordered(const CompetitionState& state, int32_t race, Keep keep, Key key) {
  std::vector<const PlayerRecord*> order;
  for (const PlayerRecord& record : state.Players) {
    if (record.Race == race && keep(record)) order.push_back(&record);
  }
  std::stable_sort(order.begin(), order.end(),
                   [&key](const PlayerRecord* a, const PlayerRecord* b) { return key(*a) < key(*b); });
  return order;
}

}  // namespace

std::vector<const PlayerRecord*> StartOrder(const CompetitionState& state, int32_t race, int run) {
  if (run == 0) {
    return Ordered(
        state, race, [](const PlayerRecord&) { return true; }, [](const PlayerRecord& r) { return r.Pos; });
  }
  // The negated rank turns the ascending sort round: ranks 1, 2, 3 become -1, -2, -3, so 3 jumps
  // first. Rank 0, the default, is left out.
  return Ordered(
      state, race, [](const PlayerRecord& r) { return r.Rank[0] > 0; },
      [](const PlayerRecord& r) { return -static_cast<int64_t>(r.Rank[0]); });
}

std::vector<const PlayerRecord*> ResultOrder(const CompetitionState& state, int32_t race, int run) {
  return Ordered(
      state, race, [run](const PlayerRecord& r) { return r.Rank[run] > 0; },
      [run](const PlayerRecord& r) { return r.Rank[run]; });
}

}  // namespace kv
