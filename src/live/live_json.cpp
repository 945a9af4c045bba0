#include "live/live_json.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "model/points.h"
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

std::string JumperJson(const PlayerRecord* record, int run, LiveClock::time_point changed) {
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
  const int32_t p1 = r.Points[0];
  const int32_t total = r.Points[1];
  PutPoints(j, "score1", p1);
  PutPoints(j, "score2", total > 0 ? total - p1 : 0);
  PutPoints(j, "score", total > 0 ? total : p1);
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
  j["changed"] = LiveTimeText(changed);
  return Dump(j);
}

std::string StandingsJson(const CompetitionState& state, const RaceInfo& race, int run, LiveClock::time_point changed) {
  json rows = json::array();
  for (const PlayerRecord& r : state.Players) {
    if (r.Race != race.RaceIndex) continue;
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
  json j;
  j["race"] = race.RaceIndex;
  j["raceName"] = U8(race.RaceName);
  j["run"] = run + 1;
  j["changed"] = LiveTimeText(changed);
  j["rows"] = std::move(rows);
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

}  // namespace kv
