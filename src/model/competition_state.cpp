/*
 * Guards the pointers into the competitor list while that list is emptied or replaced, and looks
 * up races and competitors. The competitor lookups return pointers into Players itself, so a
 * result must not be kept across a clear or replacement.
 */
#include "model/competition_state.h"

namespace kv {

void CompetitionState::ClearPlayers() {
  Current = nullptr;
  Last = nullptr;
  OnHill = nullptr;
  Players.clear();
}

void CompetitionState::ReplacePlayers(std::list<PlayerRecord> players, const std::function<void()>& refresh) {
  Current = nullptr;
  Last = nullptr;
  OnHill = nullptr;
  // The swap leaves the old records in the parameter, which lives until this function returns, so
  // refresh sees the new list while old pointers still hold.
  Players.swap(players);
  if (refresh) refresh();
}

bool MayReplaceWith(const CompetitionState& state, const std::list<PlayerRecord>& players,
                    const EmptyListQuestion& mayEmpty) {
  if (!players.empty() || state.Players.empty() || !mayEmpty) return true;
  return mayEmpty();
}

std::optional<int32_t> RaceIndexAt(const CompetitionState& state, int position) {
  if (position < 0 || static_cast<size_t>(position) >= state.Races.size()) return std::nullopt;
  return state.Races[static_cast<size_t>(position)].RaceIndex;
}

PlayerRecord* FindByBip(CompetitionState& state, std::optional<int32_t> race, int32_t bib) {
  if (!race) return nullptr;
  for (PlayerRecord& record : state.Players) {
    if (record.Bip == bib && record.Race == *race) return &record;
  }
  return nullptr;
}

PlayerRecord* FindByTcpName(CompetitionState& state, std::optional<int32_t> race, std::u16string_view text) {
  if (!race) return nullptr;
  for (PlayerRecord& record : state.Players) {
    // An empty TcpName is a prefix of every text and would match anything.
    if (record.Race != *race || record.TcpName.empty()) continue;
    if (text.starts_with(record.TcpName)) return &record;
  }
  return nullptr;
}

}  // namespace kv
