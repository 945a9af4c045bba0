#include "live/live_json.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <vector>
#include <nlohmann/json.hpp>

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

json Judges(const PlayerRecord& r, int run) {
  json judges = json::array();
  for (const std::u16string& mark : r.Referee[run]) judges.push_back(U8(mark));
  return judges;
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

std::string JumperBody(const PlayerRecord* record, int run) {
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
  j["rank"] = r.Rank[run];
  j["speed"] = U8(r.Speed[run]);
  j["distance"] = U8(r.Distance[run]);
  j["wind"] = U8(r.Wind[run]);
  j["judges"] = Judges(r, run);
  const ScoreColumns score = ScoreColumnsOf(r);
  // What a graphic shows after the jump, with no arithmetic of its own:
  // the run's points and, in run 2, the total once the list has given it.
  PutPoints(j, "points", RunPoints(score, run));
  if (run == 1 && r.Points[1] > 0) {
    PutPoints(j, "total", score.Total);
  } else {
    j["total"] = nullptr;
    j["totalText"] = nullptr;
  }
  PutPoints(j, "score1", score.RunOne);
  PutPoints(j, "score2", score.RunTwo);
  PutPoints(j, "score", score.Total);
  json runs = json::array();
  for (int i = 0; i < 2; ++i) {
    json one;
    one["speed"] = U8(r.Speed[i]);
    one["distance"] = U8(r.Distance[i]);
    one["wind"] = U8(r.Wind[i]);
    one["rank"] = r.Rank[i];
    PutPoints(one, "points", r.Points[i]);
    one["judges"] = Judges(r, i);
    runs.push_back(std::move(one));
  }
  j["runs"] = std::move(runs);
  return Dump(j);
}

std::string WithChangeTime(std::string body, LiveClock::time_point changed) {
  // A jumper's body is an object: the time goes in before its last brace.
  if (body.size() < 2 || body.back() != '}') return body;
  body.pop_back();
  body.append(",\"changed\":\"").append(LiveTimeText(changed)).append("\"}");
  return body;
}

std::string JumperJson(const PlayerRecord* record, int run, LiveClock::time_point changed) {
  return WithChangeTime(JumperBody(record, run), changed);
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
