#pragma once
#include <cstdint>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "model/player_record.h"

namespace kv {

// The competition: its races, its competitors, who is on the hill, who was
// last, and what changed for the screen. The user-interface thread alone
// touches it.
struct CompetitionState {
  CompetitionState() = default;
  CompetitionState(const CompetitionState&) = delete;
  CompetitionState& operator=(const CompetitionState&) = delete;

  PlayerRecord* Current = nullptr;
  PlayerRecord* Last = nullptr;
  // The jumper on the hill: from his "BibCurrent" (or the operator's
  // choice) to the end of his jump. Current moves on through the result
  // list; this does not.
  PlayerRecord* OnHill = nullptr;

  bool CurrentChanged = false;
  bool StandingsChanged = false;

  std::vector<RaceInfo> Races;
  std::list<PlayerRecord> Players;

  // Empties Players and clears Current, Last and OnHill with it. It refreshes no
  // view: where standings rows may point into the list, use ReplacePlayers.
  void ClearPlayers();
  // Puts players in place of the list and clears Current, Last and OnHill. refresh
  // runs while the old records still exist: a view that shows them lets go
  // of them there, never after they are gone.
  void ReplacePlayers(std::list<PlayerRecord> players, const std::function<void()>& refresh);
};

// Asked before a file without competitors empties a list that holds some;
// true lets it.
using EmptyListQuestion = std::function<bool()>;
// Whether players may replace the list: always, unless they are none, the
// list holds competitors and the question is answered No.
bool MayReplaceWith(const CompetitionState& state, const std::list<PlayerRecord>& players,
                    const EmptyListQuestion& mayEmpty);

// The race and run the window selects, read once where an operation
// begins (a received block, a button): the window cannot change them while
// it runs.
struct Selection {
  std::optional<int32_t> race;  // RaceIndex; none without a selection
  int run = 0;                  // 0 or 1
};

// RaceIndex of the race at this position of the race list; none outside it.
std::optional<int32_t> RaceIndexAt(const CompetitionState& state, int position);

// First record of race with this bib; none without a race.
PlayerRecord* FindByBip(CompetitionState& state, std::optional<int32_t> race, int32_t bib);
// First record of race whose non-empty TcpName is a prefix of text.
PlayerRecord* FindByTcpName(CompetitionState& state, std::optional<int32_t> race, std::u16string_view text);

}  // namespace kv
