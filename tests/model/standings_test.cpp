/*
 * Checks the standings list in two steps: building rows from the state for one race and one run,
 * then formatting them as the texts of the columns. A row is part snapshot, part reference: its
 * numbers are copied when it is built, while name and region come from the player record at
 * formatting time.
 */
#include "model/standings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/player.h"

namespace kv {
namespace {

using test::Player;

// Formats the rows so that the tests compare what is displayed, not the row's fields.
std::vector<StandingsRowTexts> Texts(const std::vector<StandingsRow>& rows) {
  std::vector<StandingsRowTexts> texts;
  for (const StandingsRow& row : rows) texts.push_back(FormatStandingsRow(row));
  return texts;
}

class StandingsRowsTest : public ::testing::Test {
 protected:
  // Race 2 has start positions 2, 0 and 1 in this order, with a race 1 entry in between, so both
  // sorting and a missing race filter would show.
  StandingsRowsTest() {
    state.Players = {
        Player().Race(2).Pos(2).Bib(12).Name(u"Bravo").Region(u"NOR").Result(0, 3, 1234).Result(1, 1, 2500),
        Player().Race(1).Pos(1).Bib(5).Name(u"Men only").Region(u"AUT"),
        // also a women's entry elsewhere
        Player().Race(2).Pos(0).Bib(-7).Name(u"No results").Region(u"SLO").Woman(1),
        Player().Race(2).Pos(1).Bib(11).Name(u"Alpha").Region(u"GER").Result(0, 1, 1300),
    };
  }
  CompetitionState state;
};

TEST_F(StandingsRowsTest, RunOneRowsKeepPlayersOrder) {
  const std::vector<StandingsRowTexts> expected = {
      {u"2", u"3", u"12", u"Bravo", u"NOR", u"123.4"},
      {u"0", u"0", u"-7", u"No results", u"SLO", u"0.0"},
      {u"1", u"1", u"11", u"Alpha", u"GER", u"130.0"},
  };
  EXPECT_EQ(Texts(BuildStandingsRows(state, 2, 0)), expected);
}

// Run index 1 takes Bravo's rank 1 and 2500, shown as 250.0; Alpha has no second result and gets
// zeros.
TEST_F(StandingsRowsTest, RunTwoChangesOnlyRankAndScore) {
  const std::vector<StandingsRowTexts> expected = {
      {u"2", u"1", u"12", u"Bravo", u"NOR", u"250.0"},
      {u"0", u"0", u"-7", u"No results", u"SLO", u"0.0"},
      {u"1", u"0", u"11", u"Alpha", u"GER", u"0.0"},
  };
  EXPECT_EQ(Texts(BuildStandingsRows(state, 2, 1)), expected);
}

TEST_F(StandingsRowsTest, OtherRacesAndEmptyRaces) {
  EXPECT_EQ(Texts(BuildStandingsRows(state, 1, 0)),
            (std::vector<StandingsRowTexts>{{u"1", u"0", u"5", u"Men only", u"AUT", u"0.0"}}));
  EXPECT_TRUE(BuildStandingsRows(state, 3, 0).empty());
}

// The numbers are those of the refresh (the feed changes them between two);
// name and country are read from the competitor when a cell is shown.
TEST_F(StandingsRowsTest, NumbersAreTakenAtTheRefreshTextsWhenShown) {
  const std::vector<StandingsRow> rows = BuildStandingsRows(state, 2, 0);
  ASSERT_EQ(rows.size(), 3u);
  PlayerRecord& bravo = state.Players.front();
  // The row points into state.Players, so rows must not be used after that vector reallocates or
  // drops the record.
  EXPECT_EQ(rows[0].Record, &bravo);
  bravo.Rank[0] = 9;
  bravo.Points[0] = 999;
  bravo.Name = u"Bravo-Charlie";
  EXPECT_EQ(FormatStandingsRow(rows[0]),
            (StandingsRowTexts{u"2", u"3", u"12", u"Bravo-Charlie", u"NOR", u"123.4"}));
  // A column index one past the last gives an empty text.
  EXPECT_EQ(FormatStandingsCell(rows[0], kStandingsColumnCount), u"");
}

}  // namespace
}  // namespace kv
