#include "live/live_json.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <vector>
#include <nlohmann/json.hpp>

#include "model/jump_figures.h"
#include "model/orders.h"
#include "model/points.h"
#include "model/score.h"
#include "text/utf.h"

namespace kv {

namespace {

using nlohmann::json;

std::string U8(const std::u16string& text) { return Utf16ToUtf8(text); }

// Points travel as a number of whole points and as the file's text.
void PutPoints(json& j, const char* name, int32_t tenths) {
  j[name] = static_cast<double>(tenths) / 10.0;
  j[std::string(name) + "Text"] = U8(PointsToText(tenths));
}

void PutNull(json& j, const char* name) {
  j[name] = nullptr;
  j[std::string(name) + "Text"] = nullptr;
}

void PutPointsOrNull(json& j, const char* name, std::optional<int32_t> tenths) {
  if (tenths) {
    PutPoints(j, name, *tenths);
  } else {
    PutNull(j, name);
  }
}

// Whether the result list has given run's figures: a rank, or points a
// project file brought without one.
bool Ranked(const PlayerRecord& r, int run) { return r.Rank[run] > 0 || r.Points[run] != 0; }

std::optional<int32_t> RankOf(const PlayerRecord& r, int run) {
  return r.Rank[run] > 0 ? std::optional<int32_t>(r.Rank[run]) : std::nullopt;
}

// The run's own points; run 2's are the total less run 1's.
std::optional<int32_t> OwnPoints(const PlayerRecord& r, int run) {
  if (!Ranked(r, run)) return std::nullopt;
  return RunPoints(ScoreColumnsOf(r), run);
}

// The standing after run: run 1's points, after run 2 the total.
std::optional<int32_t> StandingPoints(const PlayerRecord& r, int run) {
  if (!Ranked(r, run)) return std::nullopt;
  return r.Points[run];
}

// The judges' marks as numbers, the two that do not count struck, the sum
// of the three that do and the wind compensation with its sign.
void PutJumpFigures(json& j, const PlayerRecord& r, int run) {
  const std::optional<JudgesFigures> figures = JudgesOf(r, run);
  json judges = json::array();
  for (int i = 0; i < 5; ++i) {
    const std::optional<int32_t> mark = TextToTenths(r.Referee[run][i]);
    json one;
    if (mark) {
      one["mark"] = static_cast<double>(*mark) / 10.0;
      one["markText"] = U8(PointsToText(*mark));
    } else {
      one["mark"] = nullptr;
      one["markText"] = nullptr;
    }
    one["struck"] = figures && (i == figures->struck.highest || i == figures->struck.lowest);
    judges.push_back(std::move(one));
  }
  j["judges"] = std::move(judges);
  PutPointsOrNull(j, "judgesPoints", figures ? std::optional<int32_t>(figures->counting) : std::nullopt);
  if (const std::optional<int32_t> wind = TextToTenths(r.Wind[run])) {
    j["windPoints"] = static_cast<double>(*wind) / 10.0;
    j["windPointsText"] = U8(SignedPointsText(*wind));
  } else {
    PutNull(j, "windPoints");
  }
}

// The counting sums of run given so far in the race, but for the jumper's
// own: what his judges' points are assumed to be.
AssumedJudges JudgesSoFar(const CompetitionState& state, const PlayerRecord& jumper, int run) {
  AssumedJudges judges;
  for (const PlayerRecord& r : state.Players) {
    if (r.Race != jumper.Race || &r == &jumper) continue;
    if (const std::optional<JudgesFigures> figures = JudgesOf(r, run)) {
      judges.sumTenths += figures->counting;
      ++judges.count;
    }
  }
  return judges;
}

// What the jumper needs to draw level with the leader, and who leads.
void PutToBeat(json& j, const PlayerRecord& r, int run, const JumperContext& context) {
  PutNull(j, "toBeat");
  PutNull(j, "toBeatDistance");
  j["leader"] = nullptr;
  if (context.state == nullptr) return;
  const PlayerRecord* leader = LeaderOf(*context.state, r.Race, run);
  if (leader == nullptr) return;
  json who;
  who["bib"] = leader->Bip;
  who["name"] = U8(leader->Name);
  who["country"] = U8(leader->Region);
  who["flag"] = U8(leader->Flag);
  PutPoints(who, "points", leader->Points[run]);
  j["leader"] = std::move(who);
  // Tied for first, he leads himself.
  if (leader == &r || r.Rank[run] == 1) return;
  const int32_t toBeat = run == 0 ? leader->Points[0] : leader->Points[1] - r.Points[0];
  PutPoints(j, "toBeat", toBeat);
  if (context.hills == nullptr) return;
  const auto hill = context.hills->find(r.Race);
  if (hill == context.hills->end()) return;
  const std::optional<int32_t> halves =
      DistanceToBeatHalfMetres(hill->second, toBeat, JudgesSoFar(*context.state, r, run));
  if (halves) PutPoints(j, "toBeatDistance", *halves * 5);
}

std::string Dump(const json& j) {
  // Replace, not throw, should a text ever hold invalid UTF-8.
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

std::string LiveTimeText(LiveClock::time_point when) {
  using namespace std::chrono;
  const auto ms = time_point_cast<milliseconds>(when);
  const auto day = floor<days>(ms);
  const year_month_day date{day};
  const hh_mm_ss time{ms - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
  return text;
}

std::string JumperBody(const PlayerRecord* record, int run, const JumperContext& context) {
  if (record == nullptr) return "null";
  const PlayerRecord& r = *record;
  json j;
  j["bib"] = r.Bip;
  j["pos"] = r.Pos;
  j["name"] = U8(r.Name);
  j["region"] = U8(r.Region);
  j["flag"] = U8(r.Flag);
  j["woman"] = r.Woman;
  j["race"] = r.Race;
  j["tcpName"] = U8(r.TcpName);
  // The run the files were written for, and its values as they show them.
  j["run"] = run + 1;
  j["rank"] = RankOf(r, run) ? json(*RankOf(r, run)) : json(nullptr);
  j["speed"] = U8(r.Speed[run]);
  j["distance"] = U8(r.Distance[run]);
  j["wind"] = U8(r.Wind[run]);
  PutJumpFigures(j, r, run);
  // What a graphic shows after the jump, with no arithmetic of its own:
  // the run's points and, in run 2, the total once the list has given it;
  // null until then.
  PutPointsOrNull(j, "points", OwnPoints(r, run));
  PutPointsOrNull(j, "total", run == 1 ? StandingPoints(r, 1) : std::nullopt);
  const ScoreColumns score = ScoreColumnsOf(r);
  PutPoints(j, "score1", score.RunOne);
  PutPoints(j, "score2", score.RunTwo);
  PutPoints(j, "score", score.Total);
  json runs = json::array();
  for (int i = 0; i < 2; ++i) {
    json one;
    one["speed"] = U8(r.Speed[i]);
    one["distance"] = U8(r.Distance[i]);
    one["wind"] = U8(r.Wind[i]);
    one["rank"] = RankOf(r, i) ? json(*RankOf(r, i)) : json(nullptr);
    PutPointsOrNull(one, "points", OwnPoints(r, i));
    PutPointsOrNull(one, "total", StandingPoints(r, i));
    PutJumpFigures(one, r, i);
    runs.push_back(std::move(one));
  }
  j["runs"] = std::move(runs);
  PutToBeat(j, r, run, context);
  return Dump(j);
}

const PlayerRecord* LeaderOf(const CompetitionState& state, int32_t race, int run) {
  const std::vector<const PlayerRecord*> order = ResultOrder(state, race, run);
  return order.empty() ? nullptr : order.front();
}

std::string WithChangeTime(std::string body, LiveClock::time_point changed) {
  // A jumper's body is an object: the time goes in before its last brace.
  if (body.size() < 2 || body.back() != '}') return body;
  body.pop_back();
  body.append(",\"changed\":\"").append(LiveTimeText(changed)).append("\"}");
  return body;
}

std::string JumperJson(const PlayerRecord* record, int run, LiveClock::time_point changed,
                       const JumperContext& context) {
  return WithChangeTime(JumperBody(record, run, context), changed);
}

std::string StandingsJson(const CompetitionState& state, const RaceInfo& race, int run, LiveClock::time_point changed) {
  json rows = json::array();
  std::unordered_map<const PlayerRecord*, size_t> rowOf;
  for (const PlayerRecord& r : state.Players) {
    if (r.Race != race.RaceIndex) continue;
    rowOf.emplace(&r, rows.size());
    json row;
    row["pos"] = r.Pos;
    row["rank"] = r.Rank[run];
    row["bib"] = r.Bip;
    row["name"] = U8(r.Name);
    row["country"] = U8(r.Region);
    row["flag"] = U8(r.Flag);
    PutPoints(row, "points", r.Points[run]);
    rows.push_back(std::move(row));
  }
  // Row indices in the orders the tables use, so that every graphic pages
  // through the same start and result lists as the titling program.
  const auto indicesOf = [&rowOf](const std::vector<const PlayerRecord*>& order) {
    json indices = json::array();
    for (const PlayerRecord* r : order) indices.push_back(rowOf.at(r));
    return indices;
  };
  json j;
  j["race"] = race.RaceIndex;
  j["raceName"] = U8(race.RaceName);
  j["run"] = run + 1;
  j["changed"] = LiveTimeText(changed);
  j["rows"] = std::move(rows);
  j["startOrder"] = indicesOf(StartOrder(state, race.RaceIndex, run));
  j["resultOrder"] = indicesOf(ResultOrder(state, race.RaceIndex, run));
  return Dump(j);
}

LiveStandings AllStandings(const CompetitionState& state, std::optional<int32_t> selectedRace, int selectedRun,
                           LiveClock::time_point changed) {
  LiveStandings all;
  for (const RaceInfo& race : state.Races) {
    for (int run = 0; run < 2; ++run) {
      // The first of two races with one index is the one the lookups find.
      all.lists.try_emplace({race.RaceIndex, run + 1}, StandingsJson(state, race, run, changed));
    }
  }
  if (selectedRace) all.selected = std::make_pair(*selectedRace, selectedRun + 1);
  return all;
}

LiveStandings RaceStandings(const CompetitionState& state, const LiveStandings& previous, int32_t race,
                            std::optional<int32_t> selectedRace, int selectedRun, LiveClock::time_point changed) {
  LiveStandings next;
  next.lists = previous.lists;
  // The first of two races with one index is the one the lookups find.
  const auto info = std::find_if(state.Races.begin(), state.Races.end(),
                                 [race](const RaceInfo& r) { return r.RaceIndex == race; });
  if (info != state.Races.end()) {
    for (int run = 0; run < 2; ++run) next.lists[{race, run + 1}] = StandingsJson(state, *info, run, changed);
  }
  if (selectedRace) next.selected = std::make_pair(*selectedRace, selectedRun + 1);
  return next;
}

}  // namespace kv
