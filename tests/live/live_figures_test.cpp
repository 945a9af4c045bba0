// What a jumper needs to take the lead, in the live data: the points to
// beat, the distance to beat on a hill the operator gave, and the leader.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "live/live_json.h"
#include "support/player.h"

namespace kv::test {
namespace {

using nlohmann::json;

struct ToBeatCase {
  const char* what;
  int run;  // 0 or 1
  // The leader's points after the run (run 2: his total); 0: no leader.
  int32_t leaderPoints;
  bool marksSoFar;  // two earlier jumps with counting sums 55.5 and 54.0
  std::optional<HillSetting> hill;
  bool jumperLeads;
  json toBeat, distance, leader;
};

TEST(ToBeat, PointsAndDistanceAgainstTheLeader) {
  const ToBeatCase cases[] = {
      // 120.0 - 60 - 54.0 = 6 points at 2.0 a metre: 3 m past K 90.
      {"normal hill", 0, 1200, false, HillSetting{90, 0}, false, "120.0", "93.0", 7},
      // Judges assumed at the mean 54.75: 15.25 points at 1.8, 133.47 m.
      {"large hill", 0, 1300, true, HillSetting{125, 0}, false, "130.0", "133.5", 7},
      // 200.0 - 120 - 54.0 = 26 points at 1.2: 221.67 m.
      {"flying hill", 0, 2000, false, HillSetting{200, 0}, false, "200.0", "222.0", 7},
      {"overridden points per metre", 0, 1300, false, HillSetting{125, 20}, false, "130.0", "133.0", 7},
      // Run 2: the leader's total less the jumper's 124.0 of run 1; no marks
      // in run 2 yet. 136.0 - 60 - 54.0 = 22 points at 1.8: 137.22 m.
      {"run 2", 1, 2600, false, HillSetting{125, 0}, false, "136.0", "137.5", 7},
      {"no K-point", 0, 1300, true, std::nullopt, false, "130.0", nullptr, 7},
      {"no leader", 0, 0, true, HillSetting{125, 0}, false, nullptr, nullptr, nullptr},
      {"the jumper himself leading", 0, 1300, true, HillSetting{125, 0}, true, nullptr, nullptr, 3},
  };
  for (const ToBeatCase& c : cases) {
    SCOPED_TRACE(c.what);
    CompetitionState state;
    state.Races = {{1, false, u"Men HS140"}, {2, false, u"Ladies HS98"}};
    state.Players.push_back(Player().Bib(3).Race(1).Name(u"Jumper Jim").Region(u"FIN").Result(0, 0, 1240));
    PlayerRecord& jumper = state.Players.back();
    if (c.leaderPoints > 0) {
      Player leader = Player().Bib(7).Race(1).Name(u"Leader Lars").Region(u"NOR").Result(c.run, 1, c.leaderPoints);
      if (c.marksSoFar) leader.Judges(c.run, {u"19.0", u"18.5", u"18.5", u"18.5", u"17.0"});
      state.Players.push_back(leader);
    }
    if (c.marksSoFar) {
      // Marked, and ranked behind the leader when there is one.
      Player other = Player().Bib(9).Race(1).Judges(c.run, {u"18.0", u"18.0", u"18.0", u"18.0", u"18.0"});
      if (c.leaderPoints > 0) other.Result(c.run, 2, 1000);
      state.Players.push_back(other);
    }
    // Marks of another race and of the other run do not count.
    state.Players.push_back(Player().Bib(4).Race(2).Judges(c.run, {u"5.0", u"5.0", u"5.0", u"5.0", u"5.0"}));
    for (std::u16string& mark : jumper.Referee[1 - c.run]) mark = u"5.0";
    if (c.jumperLeads) {
      jumper.Rank[c.run] = 1;
      jumper.Points[c.run] = c.leaderPoints + 10;
    }
    RaceHills hills{{2, HillSetting{60, 0}}};
    if (c.hill) hills[1] = *c.hill;

    const json j = json::parse(JumperBody(&jumper, c.run, {&state, &hills}));
    EXPECT_EQ(j["toBeatText"], c.toBeat);
    EXPECT_EQ(j["toBeatDistanceText"], c.distance);
    EXPECT_EQ(j["leader"].is_null() ? json(nullptr) : j["leader"]["bib"], c.leader);
    if (!c.toBeat.is_null()) {
      EXPECT_DOUBLE_EQ(j["toBeat"].get<double>(), std::stod(c.toBeat.get<std::string>()));
    }
    if (!c.distance.is_null()) {
      EXPECT_DOUBLE_EQ(j["toBeatDistance"].get<double>(), std::stod(c.distance.get<std::string>()));
    }
  }
}

TEST(ToBeat, TheLeaderCarriesHisNameCountryAndPoints) {
  CompetitionState state;
  state.Players.push_back(Player().Bib(3).Race(1).Result(0, 2, 1200).Result(1, 2, 2500));
  state.Players.push_back(
      Player().Bib(7).Race(1).Name(u"Leader Lars").Region(u"NOR").Flag(u"no.png").Result(0, 1, 1300).Result(1, 1, 2610));
  const PlayerRecord& jumper = state.Players.front();
  const json run1 = json::parse(JumperBody(&jumper, 0, {&state, nullptr}));
  EXPECT_EQ(run1["leader"], json({{"bib", 7},
                                  {"name", "Leader Lars"},
                                  {"country", "NOR"},
                                  {"flag", "no.png"},
                                  {"points", 130.0},
                                  {"pointsText", "130.0"}}));
  EXPECT_TRUE(run1["toBeatDistance"].is_null()) << "no hill given";
  const json run2 = json::parse(JumperBody(&jumper, 1, {&state, nullptr}));
  EXPECT_EQ(run2["leader"]["pointsText"], "261.0") << "his total after run 2";
  EXPECT_EQ(run2["toBeatText"], "141.0");
}

}  // namespace
}  // namespace kv::test
