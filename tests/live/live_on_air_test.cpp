// What a graphic reads at every moment of a jump, without a window tick:
// the jumper on the hill while he is there, nobody from the end of his
// jump to the next jumper, and his result in "last" as the list brings it.
#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "live/live_json.h"
#include "model/score.h"
#include "output/titler_files.h"
#include "support/player.h"
#include "text/utf.h"
#include "ui_core/fake_view.h"

namespace kv::test {
namespace {

using nlohmann::json;

// Drives the controller with feed text and reads back, as JSON, what the live feed has published
// at that moment. SetUp must finish first: it adds the competitors, clears their results and
// starts the live output. In these tests Doe (bib 17) is player index 0 and Roe (bib 5) is index
// 1, which is how the order lists name them.
class OnAirTest : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    AddCompetitors();
    // Cleared before Start is handed the state, so that a rank or points seen later can only have
    // come from a list the test fed.
    for (PlayerRecord& r : state.Players) r.Rank[0] = r.Rank[1] = r.Points[0] = r.Points[1] = 0;
    std::u16string error;
    ASSERT_TRUE(controller->Live().Start(state, ReadSelection(state, view), 0, false, error)) << Utf16ToUtf8(error);
  }

  // Each call takes the latest snapshot anew, so ask again after every FeedText. An empty hill is
  // the JSON text null, not a missing text; the pointer is dereferenced unchecked.
  json Current() const { return json::parse(*controller->Live().Feed().Latest()->current); }
  json Last() const { return json::parse(*controller->Live().Feed().Latest()->last); }
  json Standings() const { return json::parse(controller->Live().Feed().Latest()->standings->Selected()); }

  // bib on the hill of run (1 or 2) with his name as the server sends it.
  void OnTheHill(int bib, const std::string& name, int run) {
    const std::string r = "R" + std::to_string(run);
    // Speed and distance come in the same text, so after this call the jumper has already landed.
    // A test that needs him still in the air must feed the keys itself.
    FeedText("$BibCurrent:" + std::to_string(bib) + ";$NameCurrent:" + name + ";$" + r + "SpeedCurrent:92.5;$" + r +
             "DistanceCurrent:101.5;");
  }
};

// Plays one competition through both runs, each step building on the results before it, so the
// order of the blocks matters.
TEST_F(OnAirTest, TheJumperOnTheHillThenHisResultThenTheNextJumperInBothRuns) {
  EXPECT_TRUE(Current().is_null());

  OnTheHill(17, "DOE JOHN", 1);
  EXPECT_EQ(Current()["bib"], 17);
  EXPECT_EQ(Current()["distance"], "101.5");
  EXPECT_EQ(cue.posts.size(), 2u) << "F10 and F11";

  // The result list moves the files' Current through its rows; the hill
  // is empty until the next jumper.
  FeedText("$ClearList;");
  EXPECT_TRUE(Current().is_null());
  EXPECT_EQ(Last()["bib"], 17);
  EXPECT_TRUE(Last()["rank"].is_null()) << "not ranked before the list says so";
  EXPECT_TRUE(Last()["points"].is_null());
  // A list row carries no bib; the name alone ties it to Doe. The list's distance key is numbered
  // one above the run, R2Distance in run 1 and R3Distance in run 2, while the hill's keys carry
  // the run's own number.
  FeedText("$Rank:1;$Name:DOE JOHN;$R2Distance:101.5;$Points:123.4;");
  EXPECT_TRUE(Current().is_null()) << "not the competitor the list has reached";
  EXPECT_EQ(Last()["rank"], 1);
  EXPECT_EQ(Last()["pointsText"], "123.4");
  EXPECT_TRUE(Last()["total"].is_null()) << "run 1 has no total";
  // Player indexes, not bibs: 0 is Doe.
  EXPECT_EQ(Standings()["resultOrder"], json::array({0}));

  OnTheHill(5, "ROE RICK", 1);
  EXPECT_EQ(Current()["bib"], 5);
  EXPECT_EQ(Current()["toBeatText"], "123.4") << "the leader's points of run 1";
  EXPECT_EQ(Current()["leader"]["bib"], 17);
  EXPECT_EQ(Last()["bib"], 17) << "until Roe's jump ends";
  FeedText("$ClearList;$Rank:1;$Name:ROE RICK;$Points:130.0;$Rank:2;$Name:DOE JOHN;$Points:123.4;");
  EXPECT_TRUE(Current().is_null()) << "after the last jump of the run too";
  // The list ends on Doe's row, yet "last" is Roe: it follows whose jump ended, not the row read
  // last.
  EXPECT_EQ(Last()["bib"], 5);
  EXPECT_EQ(Last()["rank"], 1);
  EXPECT_EQ(Standings()["resultOrder"], json::array({1, 0}));

  // Set before the call, so that the handler finds the box already ticked.
  view.run2 = true;
  controller->OnRun2Clicked();
  EXPECT_EQ(Last()["run"], 2) << "Run2 republishes the jumpers, not only the lists";
  EXPECT_EQ(Standings()["run"], 2);
  EXPECT_EQ(Standings()["startOrder"], json::array({0, 1})) << "the last-ranked of run 1 first";

  OnTheHill(17, "DOE JOHN", 2);
  EXPECT_EQ(Current()["run"], 2);
  EXPECT_EQ(Current()["bib"], 17);
  EXPECT_TRUE(Current()["toBeat"].is_null()) << "no one leads run 2 before its first result";
  EXPECT_TRUE(Current()["leader"].is_null());
  FeedText("$ClearList;$Rank:1;$Name:DOE JOHN;$R3Distance:120.0;$Points:260.0;");
  EXPECT_TRUE(Current().is_null());
  const json doe = Last();
  EXPECT_EQ(doe["bib"], 17);
  EXPECT_EQ(doe["rank"], 1) << "the rank after two runs";
  // The list of run 2 brings the total, so the run's own points are the difference: 260.0 - 123.4
  // = 136.6.
  EXPECT_EQ(doe["pointsText"], "136.6") << "the points of run 2 alone";
  EXPECT_EQ(doe["totalText"], "260.0");
  EXPECT_DOUBLE_EQ(doe["total"].get<double>(), 260.0);
  EXPECT_EQ(doe["leader"]["bib"], 17);
  EXPECT_TRUE(doe["toBeat"].is_null()) << "he leads himself";

  OnTheHill(5, "ROE RICK", 2);
  // Doe leads with 260.0 and Roe has 130.0 from run 1, so Roe needs 260.0 - 130.0 = 130.0 in this
  // run.
  EXPECT_EQ(Current()["toBeatText"], "130.0") << "the leader's total less his own run 1";
  EXPECT_EQ(Current()["leader"]["pointsText"], "260.0");
}

// The moments a graphic reacts to: each once, when it happens.
TEST_F(OnAirTest, LandedResultAndLeaderComeOnceEachWhenTheyHappen) {
  const auto moment = [this](LiveMoment m) -> json {
    const auto& text = controller->Live().Feed().Latest()->moments[static_cast<size_t>(m)];
    // A moment that has not happened yet has no text at all, unlike the current jumper; it is
    // turned into JSON null here so that the checks read alike.
    return text ? json::parse(*text) : json();
  };
  const auto versions = [this] { return controller->Live().Feed().Latest()->momentVersions; };
  EXPECT_TRUE(moment(LiveMoment::Landed).is_null());

  FeedText("$BibCurrent:17;$NameCurrent:DOE JOHN;$R1SpeedCurrent:92.5;");
  EXPECT_TRUE(moment(LiveMoment::Landed).is_null()) << "in the air";
  FeedText("$R1DistanceCurrent:101.5;");
  EXPECT_EQ(moment(LiveMoment::Landed)["bib"], 17);
  EXPECT_EQ(moment(LiveMoment::Landed)["distance"], "101.5");
  auto before = versions();
  // More values for the same jump. Comparing all the versions shows that no moment of any kind was
  // sent again.
  FeedText("$R1WindPointCurrent:-1.2;$R1ACurrent:18.0;");
  EXPECT_EQ(versions(), before) << "landed once";

  FeedText("$ClearList;");
  EXPECT_TRUE(moment(LiveMoment::Result).is_null()) << "his row is not in yet";
  FeedText("$Rank:1;$Name:DOE JOHN;$R2Distance:101.5;$Points:123.4;");
  EXPECT_EQ(moment(LiveMoment::Result)["bib"], 17);
  EXPECT_EQ(moment(LiveMoment::Result)["pointsText"], "123.4");
  EXPECT_EQ(moment(LiveMoment::Leader)["bib"], 17) << "the first to lead";

  OnTheHill(5, "ROE RICK", 1);
  EXPECT_EQ(moment(LiveMoment::Landed)["bib"], 5);
  before = versions();
  FeedText("$ClearList;$Rank:1;$Name:DOE JOHN;$Points:123.4;$Rank:2;$Name:ROE RICK;$Points:120.0;");
  EXPECT_EQ(moment(LiveMoment::Result)["bib"], 5);
  EXPECT_EQ(moment(LiveMoment::Result)["rank"], 2);
  // Only the leader's version is compared, because Roe's result has rightly moved its own.
  EXPECT_EQ(versions()[static_cast<size_t>(LiveMoment::Leader)], before[static_cast<size_t>(LiveMoment::Leader)])
      << "the lead did not change hands";
  before = versions();
  FeedText("$ClearList;$Rank:1;$Name:DOE JOHN;$Points:123.4;$Rank:2;$Name:ROE RICK;$Points:120.0;");
  EXPECT_EQ(versions(), before) << "the same list again is no news";
  // A correction that puts him ahead.
  FeedText("$ClearList;$Rank:1;$Name:ROE RICK;$Points:125.0;$Rank:2;$Name:DOE JOHN;$Points:123.4;");
  // Nobody has jumped since the last list; a changed list alone is enough to announce a new
  // leader.
  EXPECT_EQ(moment(LiveMoment::Leader)["bib"], 5);
  EXPECT_EQ(moment(LiveMoment::Leader)["pointsText"], "125.0");
}

// The hill the operator gives for the selected race: kept with the
// settings, and the distance to beat follows it at once.
TEST_F(OnAirTest, TheHillDialogSetsTheDistanceToBeat) {
  FeedText("$BibCurrent:17;$NameCurrent:DOE JOHN;$ClearList;$Rank:1;$Name:DOE JOHN;$Points:123.4;");
  FeedText("$BibCurrent:5;$NameCurrent:ROE RICK;");
  EXPECT_EQ(Current()["toBeatText"], "123.4");
  EXPECT_TRUE(Current()["toBeatDistance"].is_null()) << "no hill given";

  HillDialogValues shown;
  std::u16string kPoint = u"90";
  std::u16string perMetre;
  // Stands in for the dialog. It copies what it was offered before overwriting it, and holds the
  // texts by reference, so changing kPoint or perMetre below changes the next answer.
  view.hillSettings = [&](HillDialogValues& values) {
    shown = values;
    values.KPoint = kPoint;
    values.MetrePoints = perMetre;
    return true;
  };
  controller->OnHill();
  EXPECT_EQ(shown.RaceName, u"Men HS140");
  EXPECT_EQ(shown.KPoint, u"");
  // Keyed by race 1. An empty points-per-metre text is stored as 0, and the distance is then
  // worked out at 2.0.
  EXPECT_EQ(settings.Hills, (RaceHills{{1, {90, 0}}}));
  // 123.4 - 60 - 54.0 = 9.4 points at 2.0 a metre: 4.7 m past K 90.
  EXPECT_EQ(Current()["toBeatDistanceText"], "95.0");

  perMetre = u"2.4";
  controller->OnHill();
  EXPECT_EQ(shown.KPoint, u"90") << "the dialog shows what is stored";
  // Points per metre are kept in tenths, 2.4 as 24, while the K-point is in whole metres.
  EXPECT_EQ(settings.Hills, (RaceHills{{1, {90, 24}}}));
  EXPECT_EQ(Current()["toBeatDistanceText"], "94.0") << "9.4 points at 2.4 a metre: 3.9 m";

  // The second character is the letter O, not a zero.
  kPoint = u"9O";
  controller->OnHill();
  // Stops the test here if there is no message, since the next line indexes it. One message in all
  // also means the two valid entries raised none.
  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_EQ(view.messages[0].icon, MessageIcon::Warning);
  EXPECT_EQ(settings.Hills, (RaceHills{{1, {90, 24}}})) << "nothing stored from a text that is no K-point";

  kPoint = u"";
  perMetre = u"";
  controller->OnHill();
  // Clearing the K-point removes the race's entry instead of storing a zero.
  EXPECT_TRUE(settings.Hills.empty());
  EXPECT_TRUE(Current()["toBeatDistance"].is_null());
  EXPECT_EQ(Current()["toBeatText"], "123.4") << "without a K-point the points to beat alone";
}

// Versions tell a listener that something changed, so they must stand still when the jumper's data
// does.
TEST_F(OnAirTest, AnUnchangedJumperSendsNoEventAndTheOperatorsChoiceGoesOnAir) {
  OnTheHill(17, "DOE JOHN", 1);
  const uint64_t version = controller->Live().Feed().Latest()->currentVersion;
  // An empty value for the other run and a key nobody knows: both are read without altering what
  // is shown of Doe.
  FeedText("$R2SpeedCurrent:;$UnknownKey:1;");
  EXPECT_EQ(controller->Live().Feed().Latest()->currentVersion, version);
  Tick();
  EXPECT_EQ(controller->Live().Feed().Latest()->currentVersion, version) << "the tick publishes nothing new";

  FeedText("$ClearList;");
  view.playerInfo = [](PlayerRecord&) { return PlayerInfoResult::SelectAsCurrent; };
  controller->RefreshStandings();
  controller->OnStandingsDoubleClick(1);  // Roe
  EXPECT_EQ(Current()["bib"], 5);
  // Roe has not jumped, yet the operator's choice puts him in "last" as well as on the hill.
  EXPECT_EQ(Last()["bib"], 5);
}

// One rule for the score columns: the live data says what the files say,
// also for points no scoring server sends.
TEST(ScoreColumns, LiveDataAndFilesAgreeAndNeverOverflow) {
  const int32_t kMax = std::numeric_limits<int32_t>::max();
  const int32_t kMin = std::numeric_limits<int32_t>::min();
  struct Case {
    int32_t runOne, total;
    ScoreColumns expected;
  };
  // Points are in tenths. A total of zero or less gives no second run, and the total column falls
  // back to run one. The last two rows exceed 32 bits and must wrap: kMax - kMin gives -1, and
  // kMax + 1 gives kMin.
  const Case cases[] = {
      {1234, 0, {1234, 0, 1234}},
      {1234, 2500, {1234, 1266, 2500}},
      {1234, -5, {1234, 0, 1234}},
      {kMin, kMax, {kMin, -1, kMax}},
      {-1, kMax, {-1, kMin, kMax}},
  };
  for (const Case& c : cases) {
    // Index 0 holds the points of run one, index 1 the total after both runs, not the points of
    // run two.
    const PlayerRecord r = Player().Points(0, c.runOne).Points(1, c.total);
    const ScoreColumns score = ScoreColumnsOf(r);
    EXPECT_EQ(score.RunOne, c.expected.RunOne) << c.runOne << "/" << c.total;
    EXPECT_EQ(score.RunTwo, c.expected.RunTwo) << c.runOne << "/" << c.total;
    EXPECT_EQ(score.Total, c.expected.Total) << c.runOne << "/" << c.total;

    std::u16string line;
    AppendPlayerLine(line, r, 1, 1, WindColumn::With);
    const json j = json::parse(JumperJson(&r, 1, LiveClock::time_point()));
    const std::string columns = Utf16ToUtf8(line);
    // The three columns must stand side by side in this order in the file's line, with the same
    // formatting as in the JSON.
    const std::string expected = j["score1Text"].get<std::string>() + "," + j["score2Text"].get<std::string>() +
                                 "," + j["scoreText"].get<std::string>() + ",";
    EXPECT_NE(columns.find(expected), std::string::npos) << columns << " against " << expected;
    // Only zero means that there is no total. The case with -5 takes this branch too, and its
    // points must still match the second column.
    if (c.total != 0) {
      EXPECT_EQ(j["pointsText"], j["score2Text"]) << "run 2's own points";
    } else {
      EXPECT_TRUE(j["points"].is_null()) << "no total yet: run 2 has no points";
    }
  }
}

}  // namespace
}  // namespace kv::test
