// The status loop and the timers: the screen and the Current file follow
// the feed once per tick, and message boxes never nest into themselves.
#include <gtest/gtest.h>

#include "fake_view.h"

namespace kv::test {
namespace {

// One jump as the feed sends it, in records of the form $Name:value; with five judges' marks, A to
// E. It has no Rank record, so it leaves the standings list alone.
constexpr const char* kJumpOfDoe =
    "$BibCurrent:17;$NameCurrent:DOE JOHN;$R1SpeedCurrent:92.5;$R1DistanceCurrent:101.5;"
    "$R1WindPointCurrent:-1.2;$R1ACurrent:18.5;$R1BCurrent:18.0;$R1CCurrent:17.5;$R1DCurrent:18.0;"
    "$R1ECurrent:18.5;";

// The heading line of both Current.csv and Last.csv. Its 17 names match the 17 fields of the rows
// expected below, where Flag is empty.
constexpr const char* kPlayerFileHeader =
    "Pos,Rank,BIP,Name,Region,Flag,Speed,Distance,Wind,Score1,Score2,Score,"
    "Referee1,Referee2,Referee3,Referee4,Referee5\n";

class StatusLoop : public ControllerTest {
 protected:
  // Every write of the titler files fails: the folder does not exist.
  void BreakResultFolder() { settings.ResultPath = dir.u16("missing/Result.csv"); }
  // The titler files are written to tmp.csv in the same folder first and then put in place of the
  // target. With the folder missing, the first step fails already, so the message names tmp.csv
  // and not the target.
  std::u16string MissingTmp() const { return dir.u16("missing/tmp.csv"); }
};

TEST_F(StatusLoop, CurrentFileThatCannotBeReplacedIsNeitherCuedNorTakenForWritten) {
  // A folder where Current.csv should be: no write can ever replace it.
  AddCompetitors();
  std::filesystem::create_directories(dir.path() / "Current.csv" / "held");

  // Speed and distance records write Current.csv before their cue. If that write fails, neither
  // the cue nor its repeat timer may follow, or the titler would be told to show old data.
  FeedText("$BibCurrent:17;$R1SpeedCurrent:92.5;$R1DistanceCurrent:101.5;");

  EXPECT_TRUE(cue.posts.empty());
  EXPECT_FALSE(view.TimerRunning(kSpeedRepeatTimer));
  EXPECT_FALSE(view.TimerRunning(kDistanceRepeatTimer));
  Tick();
  ASSERT_EQ(view.messages.size(), 1u);
  // On Linux error 21 is EISDIR: the temporary file could be written, but a folder cannot be
  // replaced by it. The temporary file must not stay behind.
  EXPECT_EQ(view.messages[0].text, u"Can't write file '" + dir.u16("Current.csv") + u"'\r\nError = 21.");
  EXPECT_EQ(view.messages[0].caption, u"Save Current Player Info");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "tmp.csv"));
}

TEST_F(StatusLoop, ManyRecordsWithinOneTickGiveOneWriteAndOneLineUpdate) {
  AddCompetitors();
  // Take gives the number of replacements since the last Take. The call after the feed discards
  // those made by the cues, so the 1 expected later belongs to the tick alone.
  FileReplacements replaced(dir.path());
  FeedText(kJumpOfDoe);
  replaced.Take("Current.csv");  // the speed and distance cues write their own
  const int refills = view.rowRefills;

  Tick();

  EXPECT_EQ(replaced.Take("Current.csv"), 1);
  EXPECT_EQ(view.currentTextUpdates, 1);
  EXPECT_EQ(view.currentText, u"BIP:17  Speed=92.5/  Distance=101.5/  Score=0.0/0.0");
  EXPECT_EQ(ResultFile("Current.csv"),
            Utf16LeFile(std::string(kPlayerFileHeader) +
                        "1,0,17,Doe John,NOR,,92.5,101.5,-1.2,0.0,0.0,0.0,18.5,18.0,17.5,18.0,18.5\n"));
  EXPECT_EQ(view.rowRefills, refills) << "no Rank: record, no refill";

  Tick();  // nothing new arrived

  EXPECT_EQ(replaced.Take("Current.csv"), 0);
  EXPECT_EQ(view.currentTextUpdates, 1);
}

TEST_F(StatusLoop, ManyRankRecordsWithinOneTickGiveOneRefill) {
  AddCompetitors();
  state.Players.front().TcpName = u"DOE";
  // Three Rank records, the last without a name, arrive before the tick. They raise a flag that
  // the tick handles once, so the list is refilled once and not three times.
  FeedText("$ClearList;$Rank:1;$Name:DOE JOHN;$Points:130.5;$Rank:2;$Name:NOBODY;$Rank:3;");
  const int refills = view.rowRefills;

  Tick();

  EXPECT_EQ(view.rowRefills, refills + 1);
  EXPECT_EQ(FormatStandingsRow(view.rows.at(0)), Row(u"1", u"1", u"17", u"Doe John", u"NOR", u"130.5"));
}

TEST_F(StatusLoop, WithoutCurrentJumperTheLineSaysSoAndNoFileIsWritten) {
  // Raised by hand while Current is null: the tick must update the line but skip the file.
  state.CurrentChanged = true;

  Tick();

  EXPECT_EQ(view.currentText, u"No current player");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "Current.csv"));
  EXPECT_TRUE(view.messages.empty());
}

TEST_F(StatusLoop, CurrentClearedByTheFeedUnderTheBoxShowsNoCurrentPlayer) {
  AddCompetitors();
  BreakResultFolder();
  FeedText("$BibCurrent:17;");
  // The failed write opens a box, and the feed clears Current while it is open. The tick has to
  // look at Current again after the box; a pointer or text kept from before would show a jumper
  // who is gone.
  view.onMessage = [&] { FeedText("$ClearList;"); };

  Tick();

  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_EQ(state.Current, nullptr);
  EXPECT_EQ(view.currentText, u"No current player");
  EXPECT_EQ(state.Last, &state.Players.front());
}

TEST_F(StatusLoop, LastTimerHidesTheIndicatorAndWritesTheLastFile) {
  AddCompetitors();
  FeedText(kJumpOfDoe);
  // Clearing the list ends the jump: the jumper moves from Current to Last, the indicator appears
  // and the last timer starts. Last.csv is written when that timer fires.
  FeedText("$ClearList;");
  ASSERT_TRUE(view.indicator);
  ASSERT_TRUE(view.TimerRunning(kLastTimer));

  controller->OnTimer(kLastTimer);

  EXPECT_FALSE(view.indicator);
  EXPECT_FALSE(view.TimerRunning(kLastTimer));
  EXPECT_EQ(ResultFile("Last.csv"),
            Utf16LeFile(std::string(kPlayerFileHeader) +
                        "1,0,17,Doe John,NOR,,92.5,101.5,-1.2,0.0,0.0,0.0,18.5,18.0,17.5,18.0,18.5\n"));
  EXPECT_TRUE(view.messages.empty());
}

TEST_F(StatusLoop, LastTimerWithoutLastJumperWritesNothing) {
  view.indicator = true;
  // Started by hand, as no jump has ended. The timer must still stop itself and hide the indicator
  // when Last is null.
  view.StartWindowTimer(kLastTimer, 500);

  controller->OnTimer(kLastTimer);

  EXPECT_FALSE(view.indicator);
  EXPECT_FALSE(view.TimerRunning(kLastTimer));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "Last.csv"));
  EXPECT_TRUE(view.messages.empty());
}

TEST_F(StatusLoop, AtMostOneLastBoxAtATime) {
  AddCompetitors();
  BreakResultFolder();
  state.Last = &state.Players.front();
  // The nested call fails to write as well but must stay silent while a box is open. The guard has
  // to be released when the box closes, or the later failure would go untold; the count therefore
  // goes from 1 to 2 while the nesting depth stays 1.
  view.onMessage = [&] {
    controller->OnTimer(kLastTimer);  // the next jump ends under the box
  };

  controller->OnTimer(kLastTimer);

  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_EQ(view.messages[0].text, u"Can't create file '" + MissingTmp() + u"'\r\nError = 2.");
  EXPECT_EQ(view.messages[0].caption, u"Save Last Player Info");
  EXPECT_EQ(view.messages[0].icon, MessageIcon::Error);

  controller->OnTimer(kLastTimer);  // the box is closed: the next failure is told again

  EXPECT_EQ(view.messages.size(), 2u);
  EXPECT_EQ(view.deepestBoxNesting, 1);
}

TEST_F(StatusLoop, EachTimerGoesToItsOwnAction) {
  struct Case {
    int timer;
    std::vector<uint32_t> cues;
    bool statusLoopRan;
  };
  const Case cases[] = {
      {kSpeedRepeatTimer, {kHotKeyF10}, false},
      {kDistanceRepeatTimer, {kHotKeyF11}, false},
      {kStatusTimer, {}, true},
      {7, {}, true},  // any other timer runs the status loop too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timer);
    cue.posts.clear();
    view.StartWindowTimer(c.timer, 3000);
    // Gives the status loop something visible to do: with no current jumper it replaces "stale" by
    // its own line. If the text stays "stale", the loop did not run for this timer.
    state.CurrentChanged = true;
    view.currentText = u"stale";

    controller->OnTimer(c.timer);

    EXPECT_EQ(cue.posts, c.cues);
    EXPECT_EQ(view.currentText != u"stale", c.statusLoopRan);
    if (!c.cues.empty()) {
      EXPECT_FALSE(view.TimerRunning(c.timer)) << "repeat timers are one-shot";
    }
  }
}

}  // namespace
}  // namespace kv::test
