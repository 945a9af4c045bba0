/*
 * Checks how competitors are looked up and replaced in the state that the window works on. The
 * selected race and run are read from the window and passed to the lookups, which search Players
 * in order and return a pointer to the first match or null. Current and Last point into that same
 * list, so emptying or replacing it must reset both.
 */
#include "model/competition_state.h"

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "support/fake_view.h"
#include "support/player.h"
#include "ui/core/race_selector.h"

namespace kv {
namespace {

using test::FakeView;
using test::Player;

// Races 1 and 2; the selector shows race 2 (item 1).
class CompetitionStateTest : public ::testing::Test {
 protected:
  CompetitionStateTest() {
    state.Races = {{1, false, u"Men HS140"}, {2, true, u"Ladies HS98"}};
    // The selector's item is an index into Races, not a race number: item 1 is the second entry,
    // race 2.
    window.raceItem = 1;
  }
  // The reference stays valid while more records are added, as a std::list doesn't move its
  // elements. The lookup tests depend on this when they compare addresses.
  PlayerRecord& Add(PlayerRecord record) { return state.Players.emplace_back(std::move(record)); }

  CompetitionState state;
  FakeView window;
};

TEST(CompetitionState, StartsEmptyWithNothingSelected) {
  CompetitionState state;
  EXPECT_EQ(state.Current, nullptr);
  EXPECT_EQ(state.Last, nullptr);
  EXPECT_FALSE(state.CurrentChanged || state.StandingsChanged);
  EXPECT_TRUE(state.Players.empty() && state.Races.empty());
}

TEST_F(CompetitionStateTest, SelectionsAreReadFromTheWindowAtEachCall) {
  EXPECT_EQ(SelectedRace(state, window), 2);
  window.raceItem = 0;
  EXPECT_EQ(SelectedRace(state, window), 1);
  // Both -1, nothing selected, and 2, one past the two races, must give no race instead of reading
  // outside the list.
  window.raceItem = -1;
  EXPECT_EQ(SelectedRace(state, window), std::nullopt);
  window.raceItem = 2;
  EXPECT_EQ(SelectedRace(state, window), std::nullopt);

  EXPECT_EQ(SelectedRun(window), 0);
  window.run2 = true;
  EXPECT_EQ(SelectedRun(window), 1);
}

TEST_F(CompetitionStateTest, FindByBipLooksOnlyInTheSelectedRaceAndTakesTheFirstMatch) {
  Add(Player().Race(1).Bib(17));
  PlayerRecord& first = Add(Player().Race(2).Bib(17));
  Add(Player().Race(2).Bib(17));
  PlayerRecord& other = Add(Player().Race(2).Bib(5));
  Add(Player().Race(1).Bib(99));

  EXPECT_EQ(FindByBip(state, SelectedRace(state, window), 17), &first);
  EXPECT_EQ(FindByBip(state, SelectedRace(state, window), 5), &other);
  EXPECT_EQ(FindByBip(state, SelectedRace(state, window), 99), nullptr);  // only in race 1
  EXPECT_EQ(FindByBip(state, SelectedRace(state, window), 0), nullptr);

  // With no race selected nothing is found, although bib 17 exists in both races.
  window.raceItem = -1;
  EXPECT_EQ(FindByBip(state, SelectedRace(state, window), 17), nullptr);
}

TEST_F(CompetitionStateTest, FindByTcpNameMatchesAStoredPrefixExactly) {
  Add(Player().Race(2).Bib(1));  // empty TcpName: never matches
  PlayerRecord& lower = Add(Player().Race(2).Bib(2).TcpName(u"Jumper"));
  PlayerRecord& beta = Add(Player().Race(2).Bib(3).TcpName(u"JUMPER BETA"));
  PlayerRecord& jumper = Add(Player().Race(2).Bib(4).TcpName(u"JUMPER"));
  Add(Player().Race(2).Bib(5).TcpName(u"JUMPER B"));  // later than its prefix JUMPER
  Add(Player().Race(1).Bib(6).TcpName(u"OTHER RACE"));

  struct Case {
    std::u16string text;
    PlayerRecord* found;
  };
  // The first record whose stored name begins the text wins, not the longest. "JUMPER B" passes
  // over Jumper, which differs in case, and JUMPER BETA, which is longer than the text, and stops
  // at JUMPER.
  const Case cases[] = {
      {u"JUMPER B", &jumper},       // prefix, and earlier than the exact JUMPER B
      {u"JUMPER BETA", &beta},      // earlier in Players than JUMPER
      {u"JUMPER", &jumper},
      {u"JUMPE", nullptr},          // the stored name is longer than the text
      {u"Jumper", &lower},
      {u"jumper", nullptr},         // case matters
      {u"", nullptr},               // empty names never match
      {u"OTHER RACE", nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindByTcpName(state, SelectedRace(state, window), c.text), c.found) << std::string(c.text.begin(), c.text.end());
  }
}

TEST_F(CompetitionStateTest, ClearPlayersLeavesNoCurrentOrLast) {
  // Both pointers refer to list elements, and would dangle if clearing the list left them set.
  state.Current = &Add(Player().Race(2).Bib(1));
  state.Last = &Add(Player().Race(2).Bib(2));
  state.ClearPlayers();
  EXPECT_TRUE(state.Players.empty());
  EXPECT_EQ(state.Current, nullptr);
  EXPECT_EQ(state.Last, nullptr);
}

// A view refreshed by the callback may still hold rows of the old list when
// the refresh begins; those records must outlive it.
TEST_F(CompetitionStateTest, ReplacePlayersRefreshesWhileTheOldRecordsStillExist) {
  PlayerRecord& old = Add(Player().Race(2).Bib(1).Name(u"Old"));
  state.Current = &old;
  state.Last = &old;
  std::list<PlayerRecord> fresh(1);
  fresh.front().Name = u"New";

  std::u16string seenOld;
  std::u16string seenNew;
  bool cleared = false;
  // The callback only notes what it sees, and the checks follow. Reading old.Name inside it is
  // valid only because the replaced records are still alive then; after the call the reference
  // must not be used.
  state.ReplacePlayers(std::move(fresh), [&] {
    seenOld = old.Name;
    seenNew = state.Players.front().Name;
    // The pointers must already be null when the view refreshes, or it could show a jumper who is
    // no longer in the list.
    cleared = state.Current == nullptr && state.Last == nullptr;
  });
  EXPECT_EQ(seenOld, u"Old");
  EXPECT_EQ(seenNew, u"New");
  EXPECT_TRUE(cleared);
  ASSERT_EQ(state.Players.size(), 1u);
  EXPECT_EQ(state.Players.front().Name, u"New");
  // An empty callback is allowed, and so is an empty list.
  state.ReplacePlayers({}, nullptr);
  EXPECT_TRUE(state.Players.empty());
}

}  // namespace
}  // namespace kv
