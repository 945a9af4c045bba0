// A rebuild from a snapshot taken at any point of a competition, and the
// log after it, gives the competition the unbroken run has: the records,
// Current, Last and OnHill, and the parser where it stands.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fake_view.h"
#include "support/scoring_stream.h"
#include "ui/core/competition_journal.h"

namespace kv::test {
namespace {

constexpr int kCompetitors = 4;
const std::vector<RaceInfo> kRaces = {{1, false, u"Men HS140"}, {2, true, u"Ladies HS98"}};

// The records of a jump of run 2, closed by "ClearList".
std::string RunTwoJump(int index) {
  const StreamJump j = MakeStreamJump(index + 5);
  std::string s = "$BibCurrent:" + std::to_string(index + 1) + ";";
  s += "$R2SpeedCurrent:" + j.speed + ";$R2DistanceCurrent:" + j.distance + ";";
  s += "$R2WindPointCurrent:" + j.wind + ";";
  for (const char judge : std::string("ABCDE")) s += std::string("$R2") + judge + "Current:" + j.judges[0] + ";";
  return s + "$ClearList;";
}

// The list after run 2, the run-1 distances in R2, run 2's in R3.
std::string RunTwoList(int jumped) {
  std::string s;
  for (int r = 0; r < jumped; ++r) {
    const StreamJump one = MakeStreamJump(r);
    const StreamJump two = MakeStreamJump(r + 5);
    s += "$Rank:" + std::to_string(r + 1) + ";$Name:" + StreamName(r) + " NOR;";
    s += "$R2Distance:" + one.distance + ";$R3Distance:" + two.distance + ";";
    s += "$Points:" + Tenths(one.tenths + two.tenths) + ";";
  }
  return s;
}

struct Block {
  std::string bytes;
  bool run2 = false;
};

// A two-run competition of four, cut into blocks of 1 to 23 bytes, so
// that block ends fall inside records, jumps and lists alike. The operator
// ticks "Run2" between the runs.
std::vector<Block> Competition(unsigned seed) {
  std::string run1, run2;
  for (int i = 0; i < kCompetitors; ++i) run1 += StreamJumpRecords(i) + StreamResultList(i + 1);
  for (int i = 0; i < kCompetitors; ++i) run2 += RunTwoJump(i) + RunTwoList(i + 1);
  std::vector<Block> blocks;
  unsigned next = seed;
  for (const auto& [stream, second] : {std::pair{&run1, false}, std::pair{&run2, true}}) {
    for (size_t at = 0; at < stream->size();) {
      next = next * 1103515245u + 12345u;
      const size_t size = 1 + (next >> 16) % 23;
      blocks.push_back({stream->substr(at, size), second});
      at += size;
    }
  }
  return blocks;
}

// A window without a journal: what the controller would keep in a
// snapshot comes from JournalCallerState.
struct LiveRun : ControllerTest {
  LiveRun() { EXPECT_TRUE(controller->InitWindow(dir.u16("race.csv"))); }
  void TestBody() override {}
  using ControllerTest::controller;
  using ControllerTest::cue;
  using ControllerTest::state;
  void Feed(const Block& block) {
    if (view.run2 != block.run2) {
      view.run2 = block.run2;
      controller->OnRun2Clicked();
    }
    controller->OnFeedBytes(reinterpret_cast<const unsigned char*>(block.bytes.data()), block.bytes.size());
  }
  void Feed(std::string_view bytes) { Feed(Block{std::string(bytes), view.run2}); }
  // A snapshot as the controller takes it now.
  JournalContents Snapshot() const {
    JournalContents contents;
    contents.players = state.Players;
    contents.extras.raceItem = view.raceItem;
    contents.extras.run2 = view.run2;
    contents.extras.current = ListPosition(state, state.Current);
    contents.extras.last = ListPosition(state, state.Last);
    contents.extras.onHill = ListPosition(state, state.OnHill);
    contents.extras.callerState = controller->JournalCallerState();
    return contents;
  }
};

void Log(JournalContents& contents, const Block& block, int32_t race) {
  std::string payload;
  const Selection selection{race, block.run2 ? 1 : 0};
  BlockPayload(selection, reinterpret_cast<const unsigned char*>(block.bytes.data()), block.bytes.size(), payload);
  contents.records.push_back({static_cast<uint8_t>(JournalKind::Block), 0, std::move(payload)});
}

// What must come out the same: every record, the three jumpers, the parser.
struct Outcome {
  std::list<PlayerRecord> players;
  int32_t current, last, onHill;
  std::string parser;
  bool lastFileDue;
  bool operator==(const Outcome&) const = default;
};

Outcome Of(const CompetitionState& state, std::string parser, bool lastFileDue) {
  return {state.Players, ListPosition(state, state.Current), ListPosition(state, state.Last),
          ListPosition(state, state.OnHill), std::move(parser), lastFileDue};
}

Outcome Of(const RebuiltCompetition& rebuilt) {
  return Of(rebuilt.state, rebuilt.carried.parser, rebuilt.carried.lastFileDue);
}

std::string Where(const std::vector<Block>& blocks, size_t cut) {
  std::string before;
  for (size_t i = 0; i < cut; ++i) before += blocks[i].bytes;
  return "snapshot after block " + std::to_string(cut) + ", behind \"" +
         before.substr(before.size() > 40 ? before.size() - 40 : 0) + "\"";
}

TEST(JournalRebuild, ASnapshotAtAnyBlockEndRebuildsTheUnbrokenRun) {
  for (const unsigned seed : {1u, 7u, 2026u}) {
    const std::vector<Block> blocks = Competition(seed);
    LiveRun unbroken;
    unbroken.state.Players = StreamRoster(kCompetitors, 1);
    for (const Block& block : blocks) unbroken.Feed(block);
    const Outcome expected = Of(unbroken.state, unbroken.controller->Parser().SaveState(), true);
    ASSERT_NE(expected.parser, LiveRun().controller->Parser().SaveState()) << "the run ends inside a list";

    // One run fed block by block, with a snapshot at every block end.
    LiveRun live;
    live.state.Players = StreamRoster(kCompetitors, 1);
    for (size_t cut = 0; cut <= blocks.size(); ++cut) {
      if (cut > 0) live.Feed(blocks[cut - 1]);
      JournalContents contents = live.Snapshot();
      for (size_t i = cut; i < blocks.size(); ++i) {
        // The operator's tick of "Run2" is recorded as it happens.
        if (blocks[i].run2 != (i == cut ? contents.extras.run2 : blocks[i - 1].run2)) {
          contents.records.push_back(
              {static_cast<uint8_t>(JournalKind::Selection), 0, SelectionPayload(0, blocks[i].run2)});
        }
        Log(contents, blocks[i], 1);
      }
      const auto rebuilt = RebuildCompetition(contents, kRaces);
      ASSERT_EQ(Of(*rebuilt), expected) << "seed " << seed << ", " << Where(blocks, cut);
      ASSERT_EQ(rebuilt->run2, true);
    }
  }
}

// The snapshot of the 4 MiB rollover, taken behind a "BibCurrent": the
// rest of the jump still reaches his record.
TEST(JournalRebuild, SnapshotBehindABibKeepsTheRestOfTheJump) {
  LiveRun live;
  live.state.Players = StreamRoster(12, 1);
  live.Feed("$BibCurrent:11;");
  JournalContents contents = live.Snapshot();
  const Block rest{"$R1SpeedCurrent:91.5;", false};
  live.Feed(rest);
  EXPECT_EQ(live.cue.Joined(), "F10");
  ASSERT_NE(live.state.OnHill, nullptr);
  EXPECT_EQ(live.state.OnHill->Speed[0], u"91.5");

  Log(contents, rest, 1);
  const auto rebuilt = RebuildCompetition(contents, kRaces);
  EXPECT_EQ(Of(*rebuilt), Of(live.state, live.controller->Parser().SaveState(), false));
}

// The snapshot of a Load of the same project, taken behind a "ClearList":
// the result list that follows still fills the rows.
TEST(JournalRebuild, SnapshotBehindAClearListKeepsTheResultList) {
  LiveRun live;
  live.state.Players = {Player().Race(1).Bib(3).Pos(1).Name(u"Lindqvist Ake").TcpName(u"LINDQVIST")};
  live.Feed("$ClearList;");
  // A Load puts the same competitors in place of the list.
  std::list<PlayerRecord> loaded = live.state.Players;
  live.state.ReplacePlayers(std::move(loaded), [] {});
  JournalContents contents = live.Snapshot();
  const Block list{"$Rank:1;$Name:LINDQVIST;$R2Distance:99.5;$Points:120.5;", false};
  live.Feed(list);
  const PlayerRecord& row = live.state.Players.front();
  EXPECT_EQ(row.Rank[0], 1);
  EXPECT_EQ(row.Distance[0], u"99.5");
  EXPECT_EQ(row.Points[0], 1205);

  Log(contents, list, 1);
  const auto rebuilt = RebuildCompetition(contents, kRaces);
  EXPECT_EQ(Of(*rebuilt), Of(live.state, live.controller->Parser().SaveState(), false));
}

// A caller state of another layout, or a damaged one, rebuilds as a
// snapshot without one did: a fresh parser, no file known.
TEST(JournalRebuild, ACallerStateThatIsNotOneRebuildsFromAFreshParser) {
  LiveRun live;
  live.state.Players = StreamRoster(3, 1);
  live.Feed("$ClearList;$Rank:2;$Name:" + StreamName(1));
  JournalContents good = live.Snapshot();
  CallerState carried;
  ASSERT_TRUE(ParseCallerState(good.extras.callerState, carried));
  ASSERT_EQ(CallerStateBytes(carried), good.extras.callerState);

  const std::string bytes = good.extras.callerState;
  for (const std::string& bad : {std::string(), std::string("\x02") + bytes.substr(1), bytes.substr(0, bytes.size() - 1),
                                 std::string("garbage of no layout")}) {
    JournalContents contents = good;
    contents.extras.callerState = bad;
    CallerState state;
    EXPECT_FALSE(ParseCallerState(bad, state));
    EXPECT_EQ(state, CallerState{});
    const auto rebuilt = RebuildCompetition(contents, kRaces);
    EXPECT_EQ(rebuilt->carried.parser, LiveRun().controller->Parser().SaveState());
    EXPECT_FALSE(rebuilt->carried.lastFile);
  }
}

}  // namespace
}  // namespace kv::test
