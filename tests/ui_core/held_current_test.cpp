// Current.csv held by another program while the jumper on the hill changes:
// a cue only ever goes out over its own jumper's file, and a dropped one is
// told in the status line.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "fake_view.h"

namespace kv::test {
namespace {

class HeldCurrent : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    AddCompetitors();
    for (PlayerRecord& p : state.Players) p.TcpName = p.Name;  // the result list finds them by it
    // While held is set the file stays as it was, as under a reader on
    // Windows that shares no delete.
    controller->SetPlayerFileWriterForTests([this](std::u16string_view resultPath, const PlayerRecord& record, int run,
                                                   PlayerFile which, std::u16string& errorText) {
      if (held && which == PlayerFile::Current) return SaveStatus::Held;
      return SavePlayerFile(resultPath, record, run, which, errorText);
    });
    // The titling program reads Current.csv as each key arrives.
    cue.onPost = [this](uint32_t key) { seen.emplace_back(key == kHotKeyF10 ? "F10" : "F11", BibInCurrentFile()); };
  }

  // The BIP field of the file's one record; -1 without a file.
  int BibInCurrentFile() const {
    const std::string bytes = ResultFile("Current.csv");
    std::string text;  // the UTF-16LE file's ASCII, past the byte-order mark
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) text.push_back(bytes[i]);
    const size_t record = text.find('\n');
    if (record == std::string::npos) return -1;
    const size_t bib = text.find(',', text.find(',', record) + 1) + 1;
    return std::stoi(text.substr(bib));
  }

  void Release() {
    held = false;
    controller->OnTimer(kCurrentRetryTimer);
  }

  bool held = false;
  // Each key with the bib of the file it went out over.
  std::vector<std::pair<std::string, int>> seen;
};

using Seen = std::vector<std::pair<std::string, int>>;

TEST_F(HeldCurrent, CueWaitingWhenTheNextJumperComesIsDroppedAndTold) {
  FeedText("$BibCurrent:17;$R1SpeedCurrent:92.5;");
  Tick();
  held = true;
  FeedText("$R1DistanceCurrent:131.5;");
  Tick();
  EXPECT_EQ(view.statusText, u"Current.csv held by another program");
  // The reader still holds the file as the next jumper sets off.
  FeedText("$BibCurrent:5;");
  Tick();
  EXPECT_EQ(view.statusText, u"F11 for bib 17 dropped: Current.csv was held by another program");
  FeedText("$R1SpeedCurrent:94.0;");
  Tick();
  EXPECT_EQ(view.statusText, u"F11 for bib 17 dropped: Current.csv was held by another program")
      << "the drop outranks the hold";

  Release();
  EXPECT_EQ(seen, (Seen{{"F10", 17}, {"F10", 5}}));
  EXPECT_TRUE(view.TimerRunning(kSpeedRepeatTimer));
  EXPECT_FALSE(view.TimerRunning(kDistanceRepeatTimer)) << "a dropped cue has no repeat";
  controller->OnTimer(kSpeedRepeatTimer);
  EXPECT_EQ(seen, (Seen{{"F10", 17}, {"F10", 5}, {"F10", 5}}));
  EXPECT_TRUE(view.messages.empty());

  // The drop stays in view a while, then the connection's line returns.
  for (int tick = 0; tick < 100; ++tick) Tick();
  EXPECT_EQ(view.statusText, u"TCP not connected");
}

TEST_F(HeldCurrent, CuesOfTheSameJumperStillGoOutTogetherOnRelease) {
  held = true;
  FeedText("$BibCurrent:17;$R1SpeedCurrent:92.5;");
  Tick();
  FeedText("$R1DistanceCurrent:131.5;");
  Tick();
  Release();
  EXPECT_EQ(seen, (Seen{{"F10", 17}, {"F11", 17}}));
  Tick();
  EXPECT_EQ(view.statusText, u"TCP not connected");
}

TEST_F(HeldCurrent, EachDroppedCueIsToldWhenTheListClearsTheJumper) {
  held = true;
  FeedText("$BibCurrent:17;$R1SpeedCurrent:92.5;$R1DistanceCurrent:131.5;");
  FeedText("$ClearList;");
  Tick();
  controller->OnTimer(kCurrentRetryTimer);
  EXPECT_EQ(view.statusText, u"F11 for bib 17 dropped: Current.csv was held by another program");
  Release();
  EXPECT_EQ(seen, Seen{});
}

// The repeat three seconds on goes out only while the file still shows its
// jumper: a result row or the next jumper may have replaced it meanwhile.
TEST_F(HeldCurrent, RepeatGoesOutOnlyOverItsOwnJumpersFile) {
  struct Case {
    const char* between;
    Seen seen;
  };
  const Case cases[] = {
      {"", {{"F10", 17}, {"F10", 17}}},
      // The list clears Current but writes no file: it still shows 17.
      {"$ClearList;", {{"F10", 17}, {"F10", 17}}},
      {"$BibCurrent:5;", {{"F10", 17}}},
      {"$ClearList;$Rank:1;$Name:Roe Rick;$Points:128.5;", {{"F10", 17}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.between);
    seen.clear();
    state.Current = nullptr;
    FeedText("$BibCurrent:17;$R1SpeedCurrent:92.5;");
    Tick();
    FeedText(c.between);
    Tick();
    controller->OnTimer(kSpeedRepeatTimer);
    EXPECT_EQ(seen, c.seen);
  }
}

}  // namespace
}  // namespace kv::test
