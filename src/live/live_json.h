#pragma once
// The model as the JSON texts of the live feed: UTF-8 texts, points as
// numbers and as the text the titler files show.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "live/live_feed.h"
#include "model/competition_state.h"
#include "model/hill.h"

namespace kv {

using LiveClock = std::chrono::system_clock;

// "2026-12-16T04:30:00.125Z"
std::string LiveTimeText(LiveClock::time_point when);

// What a jumper's figures are reckoned against: the competition, for the
// leader and the judges' points so far, and the hills the operator gave.
// Without a competition there is no leader and nothing to beat.
struct JumperContext {
  const CompetitionState* state = nullptr;
  const RaceHills* hills = nullptr;
};

// A jumper's JSON without the time of the change: two equal bodies are the
// same news. "null" without a jumper.
std::string JumperBody(const PlayerRecord* record, int run, const JumperContext& context = {});
// body with "changed" added, when it is an object.
std::string WithChangeTime(std::string body, LiveClock::time_point changed);

// The jumper with every field of the record, the values of run (0 or 1)
// as the Current and Last files write them, and the time of the change;
// "null" without a jumper.
std::string JumperJson(const PlayerRecord* record, int run, LiveClock::time_point changed,
                       const JumperContext& context = {});

// The leader of race in run (0 or 1): the first of its result list; none
// before anyone is ranked.
const PlayerRecord* LeaderOf(const CompetitionState& state, int32_t race, int run);

// The standings list of race for run (0 or 1): its rows in list order.
std::string StandingsJson(const CompetitionState& state, const RaceInfo& race, int run, LiveClock::time_point changed);

// Every race in both runs, with the window's selection.
LiveStandings AllStandings(const CompetitionState& state, std::optional<int32_t> selectedRace, int selectedRun,
                           LiveClock::time_point changed);
// previous with both runs of one race made anew: what the feed changes.
LiveStandings RaceStandings(const CompetitionState& state, const LiveStandings& previous, int32_t race,
                            std::optional<int32_t> selectedRace, int selectedRun, LiveClock::time_point changed);

}  // namespace kv
