#include "ui/core/titler_trigger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "feed_rig.h"
#include "support/scoring_stream.h"

namespace kv::test {
namespace {

// A rig whose jumper, bib 1, is on the hill.
struct TriggerRig : FeedRig {
  TriggerRig() : FeedRig(StreamRoster(2, kSelectedRace)) { Feed("$BibCurrent:1;"); }
  std::vector<bool> found;  // what each cue reported
  TitlerTrigger trigger{settings.ResultPath, state, window, cue, [this](bool f) { found.push_back(f); }};
  PlayerRecord& Jumper() { return *state.Current; }
  // The window's timer handler, for a timer that is running.
  void Fire(int timerId) {
    ASSERT_TRUE(window.TimerRunning(timerId)) << timerId;
    trigger.OnTimer(timerId);
  }
};

TEST(TitlerTrigger, CuesOnlyForValuesOfAtLeastOne) {
  struct Case {
    std::u16string value;
    bool cues;
  };
  const Case cases[] = {
      {u"1", true},       {u"1.0", true},     {u" \t92.5 km/h", true}, {u"+1e0", true}, {u"1e2", true},
      {u"0", false},      {u"0.5", false},    {u"0.999", false},       {u"-92.5", false}, {u"", false},
      {u"abc", false},    {u"nan", false},    {u".", false},           {u"1,5", true},    {u"0,9", false},
  };
  for (const Case& c : cases) {
    TriggerRig rig;
    rig.trigger.SpeedTrigger(c.value, 0);
    rig.trigger.DistanceTrigger(c.value, 0);
    EXPECT_EQ(rig.cue.Joined(), c.cues ? "F10 F11" : "") << Utf16ToUtf8(c.value);
    EXPECT_EQ(std::filesystem::exists(rig.CurrentCsv()), c.cues) << Utf16ToUtf8(c.value);
    EXPECT_EQ(rig.window.TimerRunning(kSpeedRepeatTimer), c.cues) << Utf16ToUtf8(c.value);
  }
}

TEST(TitlerTrigger, CurrentFileIsWrittenBeforeEachCue) {
  TriggerRig rig;
  std::vector<std::string> fileAtCue;
  rig.cue.onPost = [&](uint32_t) { fileAtCue.push_back(ReadUtf16File(rig.CurrentCsv())); };

  rig.Jumper().Speed[0] = u"92.5";
  rig.trigger.SpeedTrigger(u"92.5", 0);
  rig.Jumper().Distance[0] = u"131.5";
  rig.trigger.DistanceTrigger(u"131.5", 0);

  ASSERT_EQ(fileAtCue.size(), 2u);
  EXPECT_NE(fileAtCue[0].find("\n1,0,1,Jumper 1,NOR,,92.5,,,"), std::string::npos) << fileAtCue[0];
  EXPECT_NE(fileAtCue[1].find("\n1,0,1,Jumper 1,NOR,,92.5,131.5,,"), std::string::npos) << fileAtCue[1];
  EXPECT_FALSE(std::filesystem::exists(rig.dir.path() / "tmp.csv"));
}

TEST(TitlerTrigger, NoCueWhenCurrentFileCannotBeWritten) {
  TriggerRig rig;
  rig.settings.ResultPath = rig.dir.prefix() + u"missing/Result.csv";
  rig.trigger.SpeedTrigger(u"92.5", 0);
  rig.trigger.DistanceTrigger(u"131.5", 0);
  EXPECT_EQ(rig.cue.Joined(), "");
  EXPECT_TRUE(rig.window.runningTimers.empty());
  EXPECT_TRUE(rig.window.messages.empty());
}

TEST(TitlerTrigger, NoCueOutsideTheJumperBlockOrWithoutJumper) {
  TriggerRig rig;
  PlayerRecord& jumper = rig.Jumper();
  // In the result list the jumper's keys are not his: they cue nothing.
  // (Without a jumper on the hill, the list's start ends no jump.)
  rig.state.Current = nullptr;
  rig.Feed("$ClearList;");
  rig.state.Current = &jumper;
  rig.Feed("$R1SpeedCurrent:92.5;");
  rig.state.Current = nullptr;
  rig.trigger.DistanceTrigger(u"131.5", 0);
  EXPECT_EQ(rig.cue.Joined(), "");
  EXPECT_FALSE(std::filesystem::exists(rig.CurrentCsv()));
  EXPECT_TRUE(rig.window.runningTimers.empty());
}

TEST(TitlerTrigger, EachCueRepeatsOnceAfterThreeSeconds) {
  TriggerRig rig;
  // Speed, then the distance a second later: both cue at once and arm
  // their own timer.
  rig.trigger.SpeedTrigger(u"92.5", 0);
  rig.trigger.DistanceTrigger(u"131.5", 0);
  EXPECT_EQ(rig.cue.Joined(), "F10 F11");
  EXPECT_EQ(rig.window.runningTimers, (std::map<int, int>{{kSpeedRepeatTimer, 3000}, {kDistanceRepeatTimer, 3000}}));

  rig.Fire(kSpeedRepeatTimer);
  EXPECT_EQ(rig.cue.Joined(), "F10 F11 F10");
  EXPECT_FALSE(rig.window.TimerRunning(kSpeedRepeatTimer));
  rig.Fire(kDistanceRepeatTimer);
  EXPECT_EQ(rig.cue.Joined(), "F10 F11 F10 F11");
  EXPECT_TRUE(rig.window.runningTimers.empty());
}

TEST(TitlerTrigger, EveryTriggerCuesAndRestartsItsRepeat) {
  TriggerRig rig;
  rig.trigger.SpeedTrigger(u"92.5", 0);
  rig.trigger.SpeedTrigger(u"92.5", 0);
  EXPECT_EQ(rig.cue.Joined(), "F10 F10");
  // The second start postpones the one repeat.
  EXPECT_EQ(rig.window.timerStarts, (std::vector<int>{kSpeedRepeatTimer, kSpeedRepeatTimer}));
  rig.Fire(kSpeedRepeatTimer);
  EXPECT_EQ(rig.cue.Joined(), "F10 F10 F10");
}

TEST(TitlerTrigger, OtherTimersAreNotItsOwn) {
  TriggerRig rig;
  rig.window.StartWindowTimer(kLastTimer, 500);
  rig.trigger.OnTimer(kLastTimer);
  rig.trigger.OnTimer(kStatusTimer);
  EXPECT_EQ(rig.cue.Joined(), "");
  EXPECT_TRUE(rig.window.TimerRunning(kLastTimer));
}

TEST(TitlerTrigger, EachCueSaysWhetherTheTitlerWasFound) {
  TriggerRig rig;
  rig.trigger.SpeedTrigger(u"92.5", 0);
  rig.cue.titlerRunning = false;
  rig.Fire(kSpeedRepeatTimer);
  EXPECT_EQ(rig.found, (std::vector<bool>{true, false}));
}

// Another program holds Current.csv (a reader without delete sharing on
// Windows): the file is tried again from a timer, the cues wait for it and
// go out once it is in place; nothing sleeps and no box opens before 3 s.
struct HeldRig : TriggerRig {
  int heldTries = 0;  // writes still to be refused
  HeldRig() {
    trigger.SetWriterForTests([this](std::u16string_view resultPath, const PlayerRecord& record, int run,
                                     PlayerFile which, std::u16string& errorText) {
      if (heldTries > 0) {
        --heldTries;
        errorText = u"held";
        return SaveStatus::Held;
      }
      return SavePlayerFile(resultPath, record, run, which, errorText);
    });
  }
};

TEST(TitlerTrigger, HeldCurrentFileDelaysTheCuesUntilItIsInPlace) {
  HeldRig rig;
  rig.trigger.SpeedTrigger(u"92.5", 0);  // F10 placed at once, repeat armed
  rig.heldTries = 5;
  rig.Jumper().Distance[0] = u"131.5";
  rig.trigger.DistanceTrigger(u"131.5", 0);
  EXPECT_EQ(rig.cue.Joined(), "F10");
  EXPECT_TRUE(rig.trigger.CurrentHeld());
  EXPECT_EQ(rig.window.runningTimers.at(kCurrentRetryTimer), kCurrentRetryMilliseconds);
  // The speed's repeat falls in the hold: it would show the file of before.
  rig.Fire(kSpeedRepeatTimer);
  EXPECT_EQ(rig.cue.Joined(), "F10");
  for (int tick = 0; tick < 4; ++tick) rig.Fire(kCurrentRetryTimer);
  EXPECT_EQ(rig.cue.Joined(), "F10");
  rig.window.timerStarts.clear();
  rig.Fire(kCurrentRetryTimer);  // the sixth write gets through
  EXPECT_EQ(rig.cue.Joined(), "F10 F11");
  EXPECT_FALSE(rig.trigger.CurrentHeld());
  EXPECT_FALSE(rig.window.TimerRunning(kCurrentRetryTimer));
  // Its repeat counts from the moment the file was in place.
  EXPECT_EQ(rig.window.timerStarts, (std::vector<int>{kDistanceRepeatTimer}));
  EXPECT_NE(ReadUtf16File(rig.CurrentCsv()).find(",131.5,"), std::string::npos);
  EXPECT_TRUE(rig.window.messages.empty());
}

TEST(TitlerTrigger, FileHeldForThreeSecondsIsReportedOnceAndStillTried) {
  HeldRig rig;
  rig.heldTries = 1000;
  rig.trigger.SpeedTrigger(u"92.5", 0);
  const int ticksToBox = kCurrentHeldBoxMilliseconds / kCurrentRetryMilliseconds;
  for (int tick = 1; tick < ticksToBox; ++tick) rig.Fire(kCurrentRetryTimer);
  EXPECT_TRUE(rig.window.messages.empty());
  // The box's nested loop keeps the retries going; the file comes free there.
  rig.window.onMessage = [&] {
    rig.heldTries = 0;
    rig.Fire(kCurrentRetryTimer);
  };
  rig.Fire(kCurrentRetryTimer);
  ASSERT_EQ(rig.window.messages.size(), 1u);
  const ShownMessage& box = rig.window.messages[0];
  EXPECT_EQ(box.text, u"Current.csv is held open by another program; Kestrelview keeps trying");
  EXPECT_EQ(box.caption, kSaveCurrentCaption);
  EXPECT_TRUE(box.notice);
  EXPECT_TRUE(box.closedByCode) << "the box goes once the file is written";
  EXPECT_EQ(rig.cue.Joined(), "F10");
  EXPECT_FALSE(rig.window.TimerRunning(kCurrentRetryTimer));
}

// The folder goes away while the notice is open: "keeps trying" is over, so
// the notice closes, and the failed write's box follows it, not inside it.
TEST(TitlerTrigger, WriteFailingUnderTheHeldNoticeClosesItAndIsReportedAfter) {
  HeldRig rig;
  rig.heldTries = 1000;
  rig.trigger.SpeedTrigger(u"92.5", 0);
  for (int tick = 1; tick < kCurrentHeldBoxMilliseconds / kCurrentRetryMilliseconds; ++tick) {
    rig.Fire(kCurrentRetryTimer);
  }
  rig.window.onMessage = [&] {
    rig.heldTries = 0;
    rig.settings.ResultPath = rig.dir.prefix() + u"missing/Result.csv";
    rig.Fire(kCurrentRetryTimer);
    EXPECT_EQ(rig.window.messages.size(), 1u) << "no box inside the notice";
  };
  rig.Fire(kCurrentRetryTimer);
  ASSERT_EQ(rig.window.messages.size(), 2u);
  EXPECT_TRUE(rig.window.messages[0].closedByCode);
  EXPECT_EQ(rig.window.messages[1].icon, MessageIcon::Error);
  EXPECT_FALSE(rig.window.messages[1].notice);
  EXPECT_EQ(rig.window.deepestBoxNesting, 1);
  EXPECT_EQ(rig.cue.Joined(), "");
}

TEST(TitlerTrigger, HoldEndsWithoutACueWhenTheJumperIsGone) {
  HeldRig rig;
  rig.heldTries = 3;
  rig.trigger.SpeedTrigger(u"92.5", 0);
  rig.state.Current = nullptr;  // a "ClearList" meanwhile
  rig.Fire(kCurrentRetryTimer);
  EXPECT_EQ(rig.cue.Joined(), "");
  EXPECT_FALSE(rig.trigger.CurrentHeld());
  EXPECT_FALSE(rig.window.TimerRunning(kCurrentRetryTimer));
}

}  // namespace
}  // namespace kv::test
