// The JSON texts of the live feed: every field of the record, the score
// columns as the titler files have them, the standings in list order.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "live/live_json.h"
#include "support/player.h"
#include "text/utf.h"

namespace kv::test {
namespace {

using nlohmann::json;

// The same moment goes into each call, so the changed field has a fixed text to compare with; its
// 125 ms show that the fraction of a second is kept.
const LiveClock::time_point kWhen = LiveClock::time_point(std::chrono::milliseconds(1797395696125));  // 2026-12-16T04:34:56.125Z

// Points are held in tenths, and the second run's slot holds the total, not that run's own points:
// 2750 - 1384 = 1366, so run 2 alone is worth 136.6. Of the five marks the highest and the lowest
// are struck, which leaves 18.5 + 19.5 + 20.5 = 58.5 in run 1 and 17.0 + 18.0 + 19.0 = 54.0 in run
// 2. Run 2 has an empty wind text, so its wind points must come out as null.
PlayerRecord Jumper() {
  return Player()
      .Bib(17)
      .Region(u"NOR")
      .Flag(u"no.png")
      .Name(u"Bj\u00f8rnstad \u00c5ge")
      .Woman(0)
      .Race(1)
      .Pos(3)
      .TcpName(u"BJORNSTAD AGE")
      .Jump(0, u"92.5", u"131.5", u"-2.4")
      .Jump(1, u"93.1", u"128.0", u"")
      .Result(0, 4, 1384)
      .Result(1, 2, 2750)
      .Judges(0, {u"17.5", u"18.5", u"19.5", u"20.5", u"21.5"})
      .Judges(1, {u"16.0", u"17.0", u"18.0", u"19.0", u"20.0"});
}

TEST(JumperJson, CarriesEveryFieldAndTheSelectedRunAsTheFilesShowIt) {
  const PlayerRecord r = Jumper();
  struct Case {
    // Counted from 0 as in the record's arrays, while the JSON's own run field counts from 1.
    int run;
    const char* pointer;
    json expected;
  };
  const Case cases[] = {
      {0, "/bib", 17},
      {0, "/pos", 3},
      {0, "/name", "Bj\u00f8rnstad \u00c5ge"},
      {0, "/region", "NOR"},
      {0, "/flag", "no.png"},
      {0, "/woman", 0},
      {0, "/race", 1},
      {0, "/tcpName", "BJORNSTAD AGE"},
      {0, "/run", 1},
      {0, "/rank", 4},
      {0, "/speed", "92.5"},
      {0, "/distance", "131.5"},
      {0, "/wind", "-2.4"},
      {0, "/judges/0", json({{"mark", 17.5}, {"markText", "17.5"}, {"struck", true}})},
      {0, "/judges/2", json({{"mark", 19.5}, {"markText", "19.5"}, {"struck", false}})},
      {0, "/judges/4/struck", true},
      {0, "/judgesPoints", 58.5},
      {0, "/judgesPointsText", "58.5"},
      {0, "/windPoints", -2.4},
      {0, "/windPointsText", "-2.4"},
      {1, "/run", 2},
      {1, "/rank", 2},
      {1, "/speed", "93.1"},
      {1, "/distance", "128.0"},
      {1, "/wind", ""},
      {1, "/judges/4/markText", "20.0"},
      {1, "/judgesPoints", 54.0},
      {1, "/windPoints", nullptr},
      {1, "/windPointsText", nullptr},
      {0, "/points", 138.4},
      {0, "/total", nullptr},
      {1, "/points", 136.6},
      {1, "/pointsText", "136.6"},
      {1, "/total", 275.0},
      // The score columns do not depend on the run.
      {0, "/score1", 138.4},
      {1, "/score1Text", "138.4"},
      {0, "/score2", 136.6},
      {0, "/score2Text", "136.6"},
      {1, "/score", 275.0},
      {0, "/scoreText", "275.0"},
      {0, "/runs/0/speed", "92.5"},
      {0, "/runs/0/rank", 4},
      {0, "/runs/0/points", 138.4},
      {0, "/runs/0/pointsText", "138.4"},
      {0, "/runs/1/distance", "128.0"},
      {0, "/runs/1/wind", ""},
      // Each run's own points, and the standing after it.
      {0, "/runs/1/points", 136.6},
      {0, "/runs/1/pointsText", "136.6"},
      {0, "/runs/1/total", 275.0},
      {1, "/runs/0/total", 138.4},
      {0, "/runs/1/judges/4/mark", 20.0},
      {0, "/runs/1/judges/0/struck", true},
      {0, "/runs/1/judgesPoints", 54.0},
      {0, "/runs/0/windPointsText", "-2.4"},
      {0, "/changed", "2026-12-16T04:34:56.125Z"},
  };
  // Looking a path up with at throws when it is missing, so a case that expects null also proves
  // that the field is present.
  for (const Case& c : cases) {
    const json j = json::parse(JumperJson(&r, c.run, kWhen));
    EXPECT_EQ(j.at(json::json_pointer(c.pointer)), c.expected) << c.pointer << " run " << c.run + 1;
  }
}

TEST(JumperJson, ScoreColumnsFollowTheTotalLikeTheFiles) {
  struct Case {
    // Both in tenths, as the record stores them; total goes into the slot of run 2.
    int32_t p1, total;
    const char *score1, *score2, *score;
  };
  // With a total, the second score is what it adds to run 1: 250.0 - 123.4 = 126.6. Without one,
  // the second score is 0.0 and the overall score falls back to that of run 1.
  const Case cases[] = {
      {1234, 0, "123.4", "0.0", "123.4"},
      {1234, 2500, "123.4", "126.6", "250.0"},
      {0, 0, "0.0", "0.0", "0.0"},
      {1234, -5, "123.4", "0.0", "123.4"},  // a negative total counts as none
  };
  for (const Case& c : cases) {
    PlayerRecord r = Jumper();
    r.Points[0] = c.p1;
    r.Points[1] = c.total;
    const json j = json::parse(JumperJson(&r, 0, kWhen));
    EXPECT_EQ(j["score1Text"], c.score1) << c.p1 << "/" << c.total;
    EXPECT_EQ(j["score2Text"], c.score2) << c.p1 << "/" << c.total;
    EXPECT_EQ(j["scoreText"], c.score) << c.p1 << "/" << c.total;
    EXPECT_DOUBLE_EQ(j["score"].get<double>(), std::stod(c.score));
  }
}

// On the hill nothing of the result is known yet: null, never 0 or "0.0".
TEST(JumperJson, UnknownFiguresAreNull) {
  // Only a speed in run 1 is known: no distance, wind, marks, rank or points.
  const PlayerRecord r = Player().Bib(8).Race(1).Jump(0, u"91.0", u"", u"");
  for (int run = 0; run < 2; ++run) {
    const json j = json::parse(JumperJson(&r, run, kWhen));
    for (const char* pointer :
         {"/rank", "/points", "/pointsText", "/total", "/totalText", "/judgesPoints", "/judgesPointsText",
          "/windPoints", "/windPointsText", "/judges/0/mark", "/judges/4/markText", "/runs/0/points",
          "/runs/1/points", "/runs/1/total", "/runs/0/rank", "/toBeat", "/toBeatDistance", "/leader"}) {
      EXPECT_TRUE(j.at(json::json_pointer(pointer)).is_null()) << pointer << " run " << run + 1 << ": " << j.dump();
    }
    // The five places for judges stay even without marks, so a reader can index them; struck is
    // then false, not null.
    EXPECT_EQ(j["judges"].size(), 5u);
    EXPECT_EQ(j["judges"][0]["struck"], false);
  }
}

TEST(JumperJson, NoJumperIsNullAndBrokenTextsStayValidJson) {
  EXPECT_EQ(JumperJson(nullptr, 0, kWhen), "null");
  PlayerRecord r = Jumper();
  // The literal is split because B is a hex digit and would otherwise be read as part of the \x
  // escape.
  r.Name = std::u16string(u"A\xD800" u"B\"\\\n");  // a lone surrogate, quote, backslash, line end
  const std::string text = JumperJson(&r, 0, kWhen);
  // A raw line feed in the name would end the data line early and cut the JSON in two, so it has
  // to be escaped.
  EXPECT_EQ(text.find('\n'), std::string::npos) << "one line, as an event's data line must be";
  EXPECT_EQ(json::parse(text)["name"], "A\uFFFDB\"\\\n");
}

TEST(StandingsJson, RowsOfTheRaceInListOrderWithTheRunsValues) {
  CompetitionState state;
  state.Races = {{1, false, u"Men HS140"}, {2, true, u"Ladies HS98"}};
  // Bib 17 occurs in both races, so rows have to be picked by race and not by bib alone. Within
  // race 1 the fourth comes before the leader, so sorting by rank or pos would show.
  state.Players = {
      Jumper(),
      Player().Bib(5).Race(1).Pos(1).Name(u"Roe Rick").Region(u"AUT").Result(0, 1, 1400),
      Player().Bib(17).Race(2).Name(u"Lee Lara"),
  };

  // Two races with two runs each give four lists. The run passed in counts from 0, the key of a
  // list from 1, so race 1 with run 1 selects the list (1, 2).
  const LiveStandings all = AllStandings(state, 1, 1, kWhen);
  ASSERT_EQ(all.lists.size(), 4u);
  ASSERT_TRUE(all.selected.has_value());
  EXPECT_EQ(*all.selected, std::make_pair(1, 2));
  EXPECT_EQ(all.Selected(), *all.Find(1, 2));
  EXPECT_EQ(all.Find(3, 1), nullptr);

  const json run1 = json::parse(*all.Find(1, 1));
  EXPECT_EQ(run1["race"], 1);
  EXPECT_EQ(run1["raceName"], "Men HS140");
  EXPECT_EQ(run1["run"], 1);
  EXPECT_EQ(run1["changed"], "2026-12-16T04:34:56.125Z");
  ASSERT_EQ(run1["rows"].size(), 2u);
  // The whole object is compared, so an extra field in a row fails as well as a missing one.
  const json expectedFirst = {{"pos", 3},       {"rank", 4},       {"bib", 17},      {"name", "Bj\u00f8rnstad \u00c5ge"},
                              {"country", "NOR"}, {"flag", "no.png"}, {"points", 138.4}, {"pointsText", "138.4"}};
  EXPECT_EQ(run1["rows"][0], expectedFirst);
  EXPECT_EQ(run1["rows"][1]["bib"], 5) << "the order of Players, not of rank";

  // After run 2 the rows show the total, 275.0, and not the run's own 136.6. A jumper without a
  // second result gets the text 0.0 here, unlike the null in his own JSON.
  const json run2 = json::parse(*all.Find(1, 2));
  EXPECT_EQ(run2["rows"][0]["rank"], 2);
  EXPECT_EQ(run2["rows"][0]["pointsText"], "275.0");
  EXPECT_EQ(run2["rows"][1]["pointsText"], "0.0");

  const json ladies = json::parse(*all.Find(2, 1));
  ASSERT_EQ(ladies["rows"].size(), 1u);
  EXPECT_EQ(ladies["rows"][0]["name"], "Lee Lara");

  // With no race chosen nothing is selected, yet Selected still gives valid JSON with an empty
  // rows array, so a reader needs no special case.
  EXPECT_FALSE(AllStandings(state, std::nullopt, 0, kWhen).selected.has_value());
  EXPECT_EQ(json::parse(AllStandings(state, std::nullopt, 0, kWhen).Selected())["rows"], json::array());
}

TEST(LiveTime, UtcWithMilliseconds) {
  EXPECT_EQ(LiveTimeText(LiveClock::time_point()), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(LiveTimeText(kWhen), "2026-12-16T04:34:56.125Z");
  // The last millisecond of a second on a leap day: 2000 is divisible by 400, so it has a 29
  // February, and 999 must not round up.
  EXPECT_EQ(LiveTimeText(LiveClock::time_point(std::chrono::milliseconds(951782400999))), "2000-02-29T00:00:00.999Z");
}

}  // namespace
}  // namespace kv::test
