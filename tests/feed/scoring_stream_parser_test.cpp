/*
 * Feeds scripted bytes through the controller's feed path and compares the competitors, change
 * flags, cues, timers and trace they leave behind with what is expected. The bulk is a table: each
 * FeedCase gets a fresh rig, its setup bytes are fed, the flags, cues and timers are cleared, and
 * then the reads under test go in. A copy of the players taken between the two steps, edited by
 * the case, is the expected list, so an unforeseen change to any competitor fails the case too.
 * The tests after the table cover what one row cannot show: when a record takes effect, the trace
 * text, the two static helpers, splits at any byte, and whole generated jumps and result lists.
 */
#include "feed/scoring_stream_parser.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "feed_rig.h"
#include "support/player.h"
#include "support/scoring_stream.h"

namespace kv::test {
namespace {

using namespace std::string_literals;

// The position equals the bib, so a competitor is fully told by race, bib and the name the server
// uses for him.
PlayerRecord Competitor(int32_t race, int32_t bib, std::u16string tcpName) {
  const std::u16string name = u"Competitor " + AsciiToUtf16(std::to_string(bib));
  return Player().Race(race).Bib(bib).Pos(bib).Name(name).TcpName(std::move(tcpName));
}

// The same bib and server name in the other race catch a lookup that
// ignores the selected race.
std::list<PlayerRecord> TableRoster() {
  // Bib 5 has an empty server name on purpose. Result names are matched by stored prefix, and an
  // empty prefix would fit every name, so "$Name:NOBODY;" must still find nobody. Bib 9 exists in
  // the other race only.
  return {Competitor(kSelectedRace, 17, u"DOE JOHN"), Competitor(kSelectedRace, 8, u"ROE"),
          Competitor(kSelectedRace, 5, u""), Competitor(kOtherRace, 17, u"DOE JOHN"),
          Competitor(kOtherRace, 9, u"VOE")};
}

// Lets a case edit the expected players by bib, as in r(17).Rank[0] = 3. It only refers to the
// list, which must outlive it.
struct Roster {
  std::list<PlayerRecord>& players;
  PlayerRecord& operator()(int32_t bib, int32_t race = kSelectedRace) {
    for (PlayerRecord& p : players) {
      if (p.Race == race && p.Bip == bib) return p;
    }
    // A wrong bib in a case stops that test here instead of letting it compare an unedited list.
    throw std::logic_error("no such competitor");
  }
};

// Expected state after the reads, built by chaining from the defaults. What the setup left in
// Current, Last and the section is not cleared, so a case has to state those values as well.
struct Outcome {
  int current = 0;  // bib in the selected race, 0 for none
  int last = 0;
  // 0 before any block, 1 once a BibCurrent record has opened a jumper block, 2 once ClearList has
  // opened a result list.
  int section = 0;
  // Counts from zero, like the run index of the players' arrays: the second run is 1.
  int run = 0;
  // A rank that was read but not yet taken by a competitor. It goes back to 0 when a name is found
  // and stays when the name is unknown.
  int pendingRank = 0;
  // Not proof that a field changed: with a jumper as Current, even the empty record "$;" sets it.
  bool currentChanged = false;
  bool standingsChanged = false;
  bool lastTimer = false;  // indicator shown and timer 203 started
  std::string cues;

  // The comma assigns first and then yields *this, which is what makes the calls chainable.
  Outcome& Current(int bib) { return current = bib, *this; }
  Outcome& Last(int bib) { return last = bib, *this; }
  Outcome& Section(int value) { return section = value, *this; }
  Outcome& Run2() { return run = 1, *this; }
  Outcome& PendingRank(int rank) { return pendingRank = rank, *this; }
  Outcome& CurrentChanged() { return currentChanged = true, *this; }
  Outcome& StandingsChanged() { return standingsChanged = true, *this; }
  Outcome& LastTimer() { return lastTimer = true, *this; }
  Outcome& Cues(std::string posted) { return cues = std::move(posted), *this; }
};

// Nothing changed: no block, no competitor, no flag.
Outcome Unchanged() { return {}; }
// The jumper of bib 17 is on the hill.
Outcome OnHill() { return Outcome().Current(17).Section(1).CurrentChanged(); }
// A result list after bib 8's jump.
Outcome InList() { return Outcome().Last(8).Section(2); }

// One row of the table. Setup and chunks go through the same parser, so a record left open by one
// read is continued by the next.
struct FeedCase {
  std::string name;
  std::vector<std::string> setup;   // fed first; flags, cues and timers are cleared afterwards
  std::vector<std::string> chunks;  // the reads under test, one Feed call each
  Outcome expect;
  std::function<void(Roster&)> changes = [](Roster&) {};  // what the reads change in the players
  bool run2 = false;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const FeedCase& c, std::ostream* os) { *os << c.name; }

std::string Repeat(char c, size_t count) { return std::string(count, c); }

// "NameCurrent:" and filler up to textBytes bytes of record text.
std::string LongNameRecord(size_t textBytes) {
  // textBytes counts what stands between "$" and ";", key included: 1022 gives the 12 bytes of the
  // key and 1010 letters, the longest record that is kept. It must be at least 12, or the unsigned
  // subtraction wraps.
  const std::string key = "NameCurrent:";
  return "$" + key + Repeat('A', textBytes - key.size()) + ";";
}

const std::string kJump17 = "$BibCurrent:17;";
// Leaves Last at bib 8 and no Current, so a Current seen in a list case comes from a matched name.
const std::string kList = "$BibCurrent:8;$ClearList;";  // bib 8 jumped; a result list begins

// Entries read: name, setup, chunks, outcome, player edits, run 2. Where the edits are left out,
// the players must stay exactly as the setup left them.
std::vector<FeedCase> Cases() {
  return {
      // Framing
      {"OneRecordInThreeReads", {}, {"$Bib", "Current:1", "7;"}, OnHill()},
      {"TwoRecordsInOneReadActInOrder",
       {},
       {kJump17 + "\r\n  \t$R1SpeedCurrent:92.5;"},
       OnHill().Cues("F10"),
       [](Roster& r) { r(17).Speed[0] = u"92.5"; }},
      {"BytesOutsideRecordsIgnored",
       {},
       {"\r\n;stray text;;", "garbage" + kJump17 + ";\r\n"},
       OnHill()},
      {"DollarInsideRecordIsOrdinary",
       {kJump17},
       {"$Bib$BibCurrent:5;"},
       OnHill()},
      {"EmptyRecordBeforeAnyBlock", {}, {"$;"}, Unchanged()},
      {"EmptyRecordInJumperBlock", {kJump17}, {"$;"}, OnHill()},
      {"EmptyRecordWithoutCurrent", {"$BibCurrent:99;"}, {"$;"}, Outcome().Section(1)},
      {"ZeroByteEndsText",
       {kJump17},
       {"$NameCurrent:DOE\0JUNK;"s},
       OnHill(),
       [](Roster& r) { r(17).TcpName = u"DOE"; }},
      {"InvalidUtf8BecomesReplacement",
       {kJump17},
       {"$NameCurrent:D\xC3\x96" "E \xFF\xFE X \xF0\x9F\x8E\xBF A\xC3;"},
       OnHill(),
       [](Roster& r) { r(17).TcpName = u"D\u00D6E \uFFFD\uFFFD X \U0001F3BF A\uFFFD"; }},
      {"LongestRecordFits",
       {kJump17},
       {LongNameRecord(1022)},
       OnHill(),
       [](Roster& r) { r(17).TcpName = std::u16string(1010, u'A'); }},
      {"OverlongRecordDroppedWhole",
       {kJump17},
       {LongNameRecord(1023) + "$R1SpeedCurrent:92.5;"},
       OnHill().Cues("F10"),
       [](Roster& r) { r(17).Speed[0] = u"92.5"; }},
      {"OverlongRecordAcrossReadsWithKeysInside",
       {kJump17},
       {"$NameCurrent:" + Repeat('B', 700), "$BibCurrent:5" + Repeat('C', 700), Repeat('D', 2000),
        ";$R1DistanceCurrent:120.5;"},
       OnHill().Cues("F11"),
       [](Roster& r) { r(17).Distance[0] = u"120.5"; }},

      // Jumper block
      {"BibWithBlanksAndTrailingText", {}, {"$BibCurrent: 17 ;"}, OnHill()},
      {"BibReadsLeadingNumber", {}, {"$BibCurrent:17a;"}, OnHill()},
      {"BibOfOtherRaceOnly", {kJump17}, {"$BibCurrent:9;"}, Outcome().Section(1).CurrentChanged()},
      {"BibNotANumber", {kJump17}, {"$BibCurrent:x;"}, Outcome().Section(1).CurrentChanged()},
      {"KeyInOtherCase", {}, {"$bibcurrent:17;"}, Unchanged()},
      {"RecordsWithoutCurrentIgnored", {"$BibCurrent:99;"}, {"$R1SpeedCurrent:92.5;$NameCurrent:X;"}, Outcome().Section(1)},
      {"SpeedTrimmedAndCued",
       {kJump17},
       {"$R1SpeedCurrent: \t92.5\r\n;"},
       OnHill().Cues("F10"),
       [](Roster& r) { r(17).Speed[0] = u"92.5"; }},
      {"BlankSpeedKeepsOldValue",
       {kJump17 + "$R1SpeedCurrent:90.1;"},
       {"$R1SpeedCurrent: \t;$R1SpeedCurrent:;"},
       OnHill()},
      {"Run1SpeedInRun2StoredNotCued",
       {kJump17},
       {"$R1SpeedCurrent:92.5;$R1DistanceCurrent:120.5;"},
       OnHill().Run2(),
       [](Roster& r) {
         // The digit in the key picks the slot, whichever run is selected; the selected run only
         // decides whether a cue goes out.
         r(17).Speed[0] = u"92.5";
         r(17).Distance[0] = u"120.5";
       },
       true},
      {"Run2ValuesInRun2Cued",
       {kJump17},
       {"$R2SpeedCurrent:93.0;$R2DistanceCurrent:131.0;"},
       OnHill().Run2().Cues("F10 F11"),
       [](Roster& r) {
         r(17).Speed[1] = u"93.0";
         r(17).Distance[1] = u"131.0";
       },
       true},
      {"Run2ValuesInRun1NotCued",
       {kJump17},
       {"$R2SpeedCurrent:93.0;$R2DistanceCurrent:131.0;"},
       OnHill(),
       [](Roster& r) {
         // Stored in the second slot as usual, but run 1 is selected, so neither value is cued.
         r(17).Speed[1] = u"93.0";
         r(17).Distance[1] = u"131.0";
       }},
      {"WindAndJudgesOfBothRuns",
       {kJump17},
       {"$R1WindPointCurrent:-3.2;$R2WindPointCurrent:1.4;$R1ACurrent:18.5;$R1ECurrent:19.0;"
        "$R2CCurrent:17.5;$R2DCurrent: 16.0 ;"},
       OnHill(),
       [](Roster& r) {
         // The letters A to E map to referee 0 to 4 and the digit to the run: R1E goes to [0][4],
         // R2C to [1][2].
         r(17).Wind[0] = u"-3.2";
         r(17).Wind[1] = u"1.4";
         r(17).Referee[0][0] = u"18.5";
         r(17).Referee[0][4] = u"19.0";
         r(17).Referee[1][2] = u"17.5";
         r(17).Referee[1][3] = u"16.0";
       }},
      {"NameCurrentStoresAndEmptyClears",
       {kJump17},
       {"$NameCurrent:  DOE JOHNNY ;", "$BibCurrent:8;$NameCurrent:;"},
       Outcome().Current(8).Section(1).CurrentChanged(),
       [](Roster& r) {
         r(17).TcpName = u"DOE JOHNNY";
         // Unlike speed and distance, an empty name is stored and wipes the old one.
         r(8).TcpName = u"";
       }},
      {"ResultKeysInJumperBlockOnlyFlag",
       {kJump17},
       {"$Points:245.3;$Rank:3;$R2Distance:99.0;"},
       OnHill()},

      // End of a jump
      {"ClearListEndsJump", {kJump17}, {"$ClearList;"}, Outcome().Last(17).Section(2).CurrentChanged().LastTimer()},
      {"ClearListWithTrailingText",
       {kJump17},
       {"$ClearList now;"},
       Outcome().Last(17).Section(2).Run2().CurrentChanged().LastTimer(),
       [](Roster&) {},
       true},
      {"ClearListInResultsBlockKeepsLast", {kList}, {"$ClearList;"}, InList().CurrentChanged()},
      {"ClearListWithoutCurrent", {"$BibCurrent:99;"}, {"$ClearList;"}, Outcome().Section(2).CurrentChanged()},

      // Results block
      {"ResultRow",
       {kList},
       {"$Rank:3;$Name:DOE JOHN;$R2Distance:121.5;$R3Distance:118.0;$Points:245.3;"},
       InList().Current(17).CurrentChanged().StandingsChanged(),
       [](Roster& r) {
         r(17).Rank[0] = 3;
         // In a result list the key's digit is one above the run: R2Distance is the first run's
         // distance, R3Distance the second's.
         r(17).Distance[0] = u"121.5";
         r(17).Distance[1] = u"118.0";
         // Points are kept as whole tenths, so 245.3 becomes 2453, while distances stay text.
         r(17).Points[0] = 2453;
       }},
      {"ResultRowInRun2",
       {kList},
       {"$Rank:2;$Name:DOE JOHN;$Points:250.0;"},
       InList().Current(17).Run2().CurrentChanged().StandingsChanged(),
       [](Roster& r) {
         // Rank and points carry no run in their keys, so they go to the slot of the selected run.
         r(17).Rank[1] = 2;
         r(17).Points[1] = 2500;
       },
       true},
      {"RankAloneOnlyStandings", {kList}, {"$Rank: 4th;"}, InList().PendingRank(4).StandingsChanged()},
      {"NameMatchedByStoredPrefix",
       {kList},
       {"$Rank:4;$Name:ROE RICHARD NOR;"},
       InList().Current(8).CurrentChanged().StandingsChanged(),
       [](Roster& r) { r(8).Rank[0] = 4; }},
      {"NameShorterThanStoredNotFound",
       {kList},
       {"$Rank:2;$Name:DOE;$Points:99.9;$R2Distance:99.0;"},
       InList().PendingRank(2).StandingsChanged()},
      {"NextRankReplacesPending",
       {kList},
       {"$Rank:2;$Name:NOBODY;$Rank:5;$Name:DOE JOHN;"},
       InList().Current(17).CurrentChanged().StandingsChanged(),
       [](Roster& r) { r(17).Rank[0] = 5; }},
      {"NameWithoutRankClearsRank",
       {kList + "$Rank:7;$Name:DOE JOHN;"},
       {"$Name:DOE JOHN;"},
       InList().Current(17).CurrentChanged(),
       [](Roster& r) { r(17).Rank[0] = 0; }},
      {"EmptyPointsStoreZeroButEmptyDistanceKeeps",
       {kList + "$Rank:1;$Name:DOE JOHN;$Points:245.3;$R2Distance:121.5;"},
       {"$Points:;$R2Distance:;"},
       InList().Current(17).CurrentChanged(),
       [](Roster& r) { r(17).Points[0] = 0; }},
      {"JumperKeysInResultsBlockOnlyFlag",
       {kList + "$Rank:1;$Name:DOE JOHN;"},
       {"$R1SpeedCurrent:92.5;$NameCurrent:X;"},
       InList().Current(17).CurrentChanged()},
      {"RowKeysBeforeAnyNameIgnored", {kList}, {"$Points:245.3;$R2Distance:99.0;"}, InList()},

      // Before any block
      {"NothingBeforeFirstBlock",
       {},
       {"$Rank:3;$Name:DOE JOHN;$Points:245.3;$R1SpeedCurrent:92.5;$NameCurrent:X;"},
       Unchanged()},
  };
}

// Holds no state of its own; each case builds its rig in the test body.
class FeedTable : public testing::TestWithParam<FeedCase> {};

TEST_P(FeedTable, ReadsChangeModelAndFlags) {
  const FeedCase& c = GetParam();
  FeedRig rig(TableRoster());
  // Set before the setup is fed, so the setup's records already see the selected run.
  rig.window.run2 = c.run2;
  for (const std::string& bytes : c.setup) rig.Feed(bytes);
  // The setup raises these flags, cues and timers too; cleared here, whatever is found later comes
  // from the reads under test.
  rig.state.CurrentChanged = false;
  rig.state.StandingsChanged = false;
  rig.window.indicator = false;
  rig.window.runningTimers.clear();
  rig.cue.posts.clear();

  // Must be copied after the setup and before the chunks: a case such as BlankSpeedKeepsOldValue
  // relies on the copy already holding 90.1.
  std::list<PlayerRecord> expected = rig.state.Players;
  Roster roster{expected};
  c.changes(roster);

  for (const std::string& bytes : c.chunks) rig.Feed(bytes);

  // Turns a pointer into a bib, 0 for none. Bib 17 exists in both races, so the number alone would
  // not show a hit in the wrong one; the address is compared as well.
  auto bibOf = [&](const PlayerRecord* p) {
    if (p == nullptr) return 0;
    EXPECT_EQ(p, rig.Find(kSelectedRace, p->Bip)) << "a competitor of the other race";
    return p->Bip;
  };
  const Outcome& e = c.expect;
  EXPECT_EQ(rig.state.Players, expected);
  EXPECT_EQ(bibOf(rig.state.Current), e.current);
  EXPECT_EQ(bibOf(rig.state.Last), e.last);
  EXPECT_EQ(rig.parser.Section(), e.section);
  EXPECT_EQ(rig.parser.Run(), e.run);
  EXPECT_EQ(rig.parser.PendingRank(), e.pendingRank);
  EXPECT_EQ(rig.state.CurrentChanged, e.currentChanged);
  EXPECT_EQ(rig.state.StandingsChanged, e.standingsChanged);
  EXPECT_EQ(rig.window.indicator, e.lastTimer);
  EXPECT_EQ(rig.window.TimerRunning(kLastTimer), e.lastTimer);
  if (e.lastTimer) {
    // The interval in milliseconds. Looked up only when the timer is expected, since operator[]
    // adds an entry for a missing id.
    EXPECT_EQ(rig.window.runningTimers[kLastTimer], 500);
  }
  EXPECT_EQ(rig.cue.Joined(), e.cues);
  EXPECT_EQ(rig.parser.RecordLength(), 0) << "every record of the case is closed";
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores only.
INSTANTIATE_TEST_SUITE_P(Parser, FeedTable, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<FeedCase>& info) { return info.param.name; });

// After the third read the text is already a complete "BibCurrent:17", yet nothing may act on it
// before the semicolon.
TEST(Parser, RecordActsOnlyWhenItsSemicolonArrives) {
  FeedRig rig(TableRoster());
  for (const std::string chunk : {"$Bib", "Current:1", "7"}) {
    rig.Feed(chunk);
    EXPECT_EQ(rig.parser.Section(), 0) << chunk;
    EXPECT_FALSE(rig.state.CurrentChanged) << chunk;
  }
  // One read closes a record and opens the next. The half record must not act: Current stays at
  // bib 17.
  rig.Feed(";$BibCurr");
  EXPECT_EQ(rig.state.Current, rig.Find(kSelectedRace, 17));
  EXPECT_EQ(rig.parser.Section(), 1);
}

TEST(Parser, AnotherClearListRestartsLastTimerWithNewJumper) {
  FeedRig rig(TableRoster());
  rig.Feed("$BibCurrent:17;$ClearList;$BibCurrent:8;$ClearList;");
  EXPECT_EQ(rig.state.Last, rig.Find(kSelectedRace, 8));
  // timerStarts logs each start in order, so a restart shows as a second entry where runningTimers
  // would show one timer.
  EXPECT_EQ(rig.window.timerStarts, (std::vector<int>{kLastTimer, kLastTimer}));
}

TEST(Parser, TraceHasEveryRecordAndEachKeyMatch) {
  FeedRig rig(TableRoster());
  rig.Feed("$Hello;$BibCurrent:17;$Unknown:1;$R1ACurrent: 18.5 ;$ClearList;$Rank:1;");
  // Six records give one line each, and the four with a known key give a second one with HILL_CMD,
  // hence ten writes. The text is traced as received: the blanks around 18.5 are still there.
  EXPECT_EQ(rig.trace.text,
            u"Hello\r\n"
            u"BibCurrent:17\r\nHILL_CMD:BibCurrent:17\r\n"
            u"Unknown:1\r\n"
            u"R1ACurrent: 18.5 \r\nHILL_CMD:R1ACurrent: 18.5 \r\n"
            u"ClearList\r\nHILL_CMD:ClearList\r\n"
            u"Rank:1\r\nHILL_CMD:Rank:1\r\n");
  // One line per write, so that a sink may treat each write as a message.
  EXPECT_EQ(rig.trace.writes, 10);
}

// The sink counts a write even while disabled, so a write made without asking Enabled() first
// would show. Last proves that the records still took effect.
TEST(Parser, DisabledTraceIsNeverWritten) {
  FeedRig rig(TableRoster());
  rig.trace.enabled = false;
  rig.Feed("$BibCurrent:17;$R1SpeedCurrent:92.5;$ClearList;");
  EXPECT_EQ(rig.trace.writes, 0);
  EXPECT_EQ(rig.state.Last, rig.Find(kSelectedRace, 17));
}

// A failed match must leave value alone, because "old" is checked after both misses.
TEST(Parser, MatchKeyAndAssignIfNotEmpty) {
  std::u16string_view value = u"old";
  EXPECT_FALSE(ScoringStreamParser::MatchKey(u"Rank:1", u"Rank:2", value));
  // The text is shorter than the key, so the comparison must not run past its end.
  EXPECT_FALSE(ScoringStreamParser::MatchKey(u"Ran", u"Rank:", value));
  EXPECT_EQ(value, u"old");
  // Trimming goes beyond ASCII blanks: the ideographic space, vertical tab, form feed and no-break
  // space go too.
  EXPECT_TRUE(ScoringStreamParser::MatchKey(u"Rank:\u3000 12\v\f\u00A0", u"Rank:", value));
  EXPECT_EQ(value, u"12");
  // A key with nothing after it still matches and yields an empty value, which is how an empty
  // record differs from another key.
  EXPECT_TRUE(ScoringStreamParser::MatchKey(u"Rank:", u"Rank:", value));
  EXPECT_EQ(value, u"");

  std::u16string field = u"92.5";
  EXPECT_FALSE(ScoringStreamParser::AssignIfNotEmpty(field, u""));
  EXPECT_EQ(field, u"92.5");
  // True means the value was not empty, not that the field changed: the same text again still
  // returns true.
  EXPECT_TRUE(ScoringStreamParser::AssignIfNotEmpty(field, u"92.5"));
  EXPECT_TRUE(ScoringStreamParser::AssignIfNotEmpty(field, u"93.0"));
  EXPECT_EQ(field, u"93.0");
}

// Everything the feed leaves behind that a split of the bytes could change.
struct FeedResult {
  std::list<PlayerRecord> players;
  // Bibs instead of pointers, since each run has its own list of players and addresses could not
  // be compared.
  int current = 0;
  int last = 0;
  int section = 0;
  int pendingRank = 0;
  bool currentChanged = false;
  bool standingsChanged = false;
  std::string cues;
  std::vector<int> timerStarts;
  std::u16string trace;
  bool operator==(const FeedResult&) const = default;
};

// Two jumps and their result lists, with CR LF between records as the
// server sends them, plus noise a split could confuse.
std::string SplitStream() {
  // The last part leaves bib 1 as Current and sends a name record of 1112 bytes, past the limit of
  // 1022, so cuts also fall inside a record being dropped. The judge's mark after it shows whether
  // the parser finds its way back.
  return "noise;" + StreamJumpRecords(0) + StreamResultList(1) + StreamJumpRecords(1) + StreamResultList(2) +
         "$BibCurrent:1;$NameCurrent:" + Repeat('X', 1100) + ";$R1ACurrent:18.0;";
}

// Feeds the stream to a new rig, cut before each listed offset: {5} gives bytes 0 to 4 and then
// the rest, an empty list gives one read. The offsets must ascend and lie within the stream.
FeedResult FeedInPieces(const TempDir& dir, const std::string& stream, const std::vector<size_t>& cuts) {
  FeedRig rig(StreamRoster(3, kSelectedRace), &dir);
  size_t from = 0;
  for (size_t cut : cuts) {
    rig.Feed(std::string_view(stream).substr(from, cut - from));
    from = cut;
  }
  rig.Feed(std::string_view(stream).substr(from));
  auto bib = [](const PlayerRecord* p) { return p != nullptr ? p->Bip : 0; };
  // The values follow the order of FeedResult's fields; several neighbours are ints, so a swapped
  // pair would still compile.
  return {rig.state.Players,
          bib(rig.state.Current),
          bib(rig.state.Last),
          rig.parser.Section(),
          rig.parser.PendingRank(),
          rig.state.CurrentChanged,
          rig.state.StandingsChanged,
          rig.cue.Joined(),
          rig.window.timerStarts,
          rig.trace.text};
}

TEST(Parser, SplitOfTheBytesNeverChangesTheResult) {
  const std::string stream = SplitStream();
  // Thousands of Current.csv replacements: on a disk file system each one
  // may wait for write-back.
  const std::filesystem::path shm = "/dev/shm";
  const TempDir dir(std::filesystem::is_directory(shm) ? shm : std::filesystem::temp_directory_path());
  const FeedResult whole = FeedInPieces(dir, stream, {});
  // Makes sure the reference run got through both jumps. Without this, runs in which nothing
  // happened would compare equal and pass.
  ASSERT_EQ(whole.cues, "F10 F11 F10 F11");
  ASSERT_EQ(whole.current, 1);
  ASSERT_EQ(whole.last, 2);

  std::vector<size_t> everyByte;
  // Offsets 0 and stream.size() are left out, as they would only add an empty read.
  for (size_t i = 1; i < stream.size(); ++i) everyByte.push_back(i);
  EXPECT_TRUE(FeedInPieces(dir, stream, everyByte) == whole) << "fed byte by byte";

  for (size_t cut = 1; cut < stream.size(); ++cut) {
    if (!(FeedInPieces(dir, stream, {cut}) == whole)) {
      ADD_FAILURE() << "split after byte " << cut;
      // Stops at the first bad offset, so that one cause does not produce a failure for each later
      // cut.
      break;
    }
  }
}

TEST(Parser, FullJumpEndToEnd) {
  FeedRig rig(StreamRoster(3, kSelectedRace));
  // What the titling program would find in Current.csv at each cue.
  std::vector<std::string> currentAtCue;
  // The file is read inside the callback because the next cue replaces it; after the feed only the
  // last content would be left.
  rig.cue.onPost = [&](uint32_t) { currentAtCue.push_back(ReadUtf16File(rig.CurrentCsv())); };

  rig.Feed(StreamJumpRecords(1));

  // Stream jumps count from 0 and bibs from 1, so jump 1 belongs to bib 2.
  const StreamJump jump = MakeStreamJump(1);
  PlayerRecord expected = *rig.Find(kSelectedRace, 2);
  expected.TcpName = Utf8ToUtf16(StreamName(1));
  expected.Speed[0] = AsciiToUtf16(jump.speed);
  expected.Distance[0] = AsciiToUtf16(jump.distance);
  expected.Wind[0] = AsciiToUtf16(jump.wind);
  for (int k = 0; k < 5; ++k) expected.Referee[0][k] = AsciiToUtf16(jump.judges[k]);
  EXPECT_EQ(*rig.Find(kSelectedRace, 2), expected);

  EXPECT_EQ(rig.state.Last, rig.Find(kSelectedRace, 2));
  EXPECT_EQ(rig.state.Current, nullptr);
  EXPECT_EQ(rig.parser.Section(), 2);
  EXPECT_TRUE(rig.window.indicator);
  // Each cue arms its own repeat as it goes out, and the end of the jump starts the last timer
  // after them.
  EXPECT_EQ(rig.window.timerStarts, (std::vector<int>{kSpeedRepeatTimer, kDistanceRepeatTimer, kLastTimer}));

  // Fatal on a mismatch, because the two entries of currentAtCue are indexed below.
  ASSERT_EQ(rig.cue.Joined(), "F10 F11");
  const std::string header =
      "Pos,Rank,BIP,Name,Region,Flag,Speed,Distance,Wind,Score1,Score2,Score,"
      "Referee1,Referee2,Referee3,Referee4,Referee5\r\n";
  // The speed cue goes out as soon as its record is read, so the distance, wind and judges'
  // columns are still blank.
  EXPECT_EQ(currentAtCue[0], header + "2,0,2,Jumper 2,NOR,," + jump.speed + ",,,0.0,0.0,0.0,,,,,\r\n");
  EXPECT_EQ(currentAtCue[1], header + "2,0,2,Jumper 2,NOR,," + jump.speed + "," + jump.distance + ",,0.0,0.0,0.0,,,,,\r\n");
}

TEST(Parser, FullResultListEndToEnd) {
  constexpr int kCompetitors = 12;
  FeedRig rig(StreamRoster(kCompetitors, kSelectedRace));
  rig.Feed(CompetitionStream(kCompetitors));

  std::vector<StreamJump> ranked;
  for (int i = 0; i < kCompetitors; ++i) ranked.push_back(MakeStreamJump(i));
  // Highest total first. The sort must be stable so that equal totals keep their starting order,
  // as ranks are checked one by one without shared places.
  std::stable_sort(ranked.begin(), ranked.end(), [](auto& a, auto& b) { return a.tenths > b.tenths; });
  for (size_t r = 0; r < ranked.size(); ++r) {
    const PlayerRecord& p = *rig.Find(kSelectedRace, ranked[r].bib);
    EXPECT_EQ(p.Rank[0], static_cast<int>(r + 1)) << "bib " << p.Bip;
    EXPECT_EQ(p.Points[0], ranked[r].tenths) << "bib " << p.Bip;
    EXPECT_EQ(p.Distance[0], AsciiToUtf16(ranked[r].distance)) << "bib " << p.Bip;
    // One run was fed, so the second run's distance must stay empty.
    EXPECT_EQ(p.Distance[1], u"") << "bib " << p.Bip;
  }
  // The cursor rests on the last row of the last list.
  EXPECT_EQ(rig.state.Current, rig.Find(kSelectedRace, ranked.back().bib));
  EXPECT_EQ(rig.state.Last, rig.Find(kSelectedRace, kCompetitors));
  // Each rank in the lists was taken by a name that was found.
  EXPECT_EQ(rig.parser.PendingRank(), 0);
  EXPECT_TRUE(rig.state.StandingsChanged);
  // A speed and a distance cue for each of the 12 jumps, 24 in all; the result lists add none, and
  // no timer is fired here, so there are no repeats.
  EXPECT_EQ(rig.cue.posts.size(), 2u * kCompetitors);
}

}  // namespace
}  // namespace kv::test
