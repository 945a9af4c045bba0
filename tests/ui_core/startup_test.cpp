// Window start-up: the race list decides whether the window runs at all.
#include <gtest/gtest.h>

#include "fake_view.h"

namespace kv::test {
namespace {

// Compared character for character with the message shown, line breaks included.
constexpr std::u16string_view kNoRaceList =
    u"There is no file with race list!\r\n\r\nPut file 'race.csv' (UNICODE) near EXE-file.\r\n\r\n"
    u"File must have 3 colums: RaceIndex, Woman(1/0), RaceName";

// The controller is declared last because it is built from references to the members above it:
// they exist before it and outlive it. Its feed callback answers 0, since these tests bring no
// feed blocks.
struct Window {
  CompetitionState state;
  Settings settings;
  FakeView view;
  RecordingCue cue;
  NullTraceSink trace;
  KestrelviewController controller{state, settings, view, cue, trace, [](const FeedBlock&) { return 0; }};
};

TEST(StartUp, WithRaceListFillsTheSelectorAndStartsTheStatusTimer) {
  TempDir dir;
  // A line holds the race index, the woman flag and the name. The selector shows index and name
  // joined by a colon, without the flag.
  WriteBytes(dir.path() / "race.csv", Utf16LeFile("1,0,Men HS140\n2,1,Ladies HS98\n"));
  Window w;
  w.view.run2 = true;  // left over from nothing: start-up must clear it
  // With this width 702 / 25 and 702 / 12 do not divide evenly, so the total below holds only if
  // one column takes up the remainders.
  w.view.clientWidth = 702;

  ASSERT_TRUE(w.controller.InitWindow(dir.u16("race.csv")));

  EXPECT_EQ(w.view.raceItems, (std::vector<std::u16string>{u"1:Men HS140", u"2:Ladies HS98"}));
  EXPECT_EQ(w.view.raceItem, 0);
  EXPECT_FALSE(w.view.run2);
  ASSERT_EQ(w.view.columns.size(), 6u);
  int total = 0;
  std::vector<std::u16string> headings;
  for (const StandingsColumn& column : w.view.columns) {
    headings.push_back(column.Heading);
    total += column.Width;
  }
  EXPECT_EQ(headings, (std::vector<std::u16string>{u"#", u"Rank", u"BIP", u"Name", u"Country", u"Score"}));
  EXPECT_EQ(total, 702) << "columns fill the list's client width";
  // The whole map is compared: the status timer must run with period 100 and no other timer beside
  // it.
  EXPECT_EQ(w.view.runningTimers, (std::map<int, int>{{kStatusTimer, 100}}));
  EXPECT_TRUE(w.view.messages.empty());
  EXPECT_FALSE(w.view.closed);
  EXPECT_EQ(w.view.statusText, u"TCP not connected");
  EXPECT_EQ(w.view.currentText, u"Current player info...");
}

TEST(StartUp, WithoutUsableRaceListTellsTheOperatorAndCloses) {
  struct Case {
    const char* name;
    std::optional<std::string> bytes;  // none: no file at all
  };
  // The second file can be read but has nothing beyond a heading line. It must end the start just
  // as a missing file does.
  const Case cases[] = {
      {"missing file", std::nullopt},
      {"file without a race", Utf16LeFile("RaceIndex,Woman\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.bytes) WriteBytes(dir.path() / "race.csv", *c.bytes);
    Window w;

    EXPECT_FALSE(w.controller.InitWindow(dir.u16("race.csv")));

    ASSERT_EQ(w.view.messages.size(), 1u);
    EXPECT_EQ(w.view.messages[0].text, kNoRaceList);
    EXPECT_EQ(w.view.messages[0].caption, u"Kestrelview");
    EXPECT_EQ(w.view.messages[0].icon, MessageIcon::Error);
    EXPECT_TRUE(w.view.closed);
    EXPECT_TRUE(w.view.runningTimers.empty());
    EXPECT_TRUE(w.state.Races.empty());
  }
}

TEST(StartUp, ClosesOnlyWhenTheMessageHasBeenClosed) {
  TempDir dir;
  Window w;
  // Starts as true so that the test also fails when no message is shown and the callback below
  // never runs.
  bool closedWhileBoxOpen = true;
  w.view.onMessage = [&] { closedWhileBoxOpen = w.view.closed; };

  w.controller.InitWindow(dir.u16("race.csv"));

  EXPECT_FALSE(closedWhileBoxOpen);
  EXPECT_TRUE(w.view.closed);
}

TEST(StartUp, ExitClosesTheWindow) {
  TempDir dir;
  WriteBytes(dir.path() / "race.csv", Utf16LeFile("1,0,Men HS140\n"));
  Window w;
  // The start has to succeed first, because a failed one closes the window by itself and the check
  // after OnExit would prove nothing.
  ASSERT_TRUE(w.controller.InitWindow(dir.u16("race.csv")));

  w.controller.OnExit();

  EXPECT_TRUE(w.view.closed);
}

}  // namespace
}  // namespace kv::test
