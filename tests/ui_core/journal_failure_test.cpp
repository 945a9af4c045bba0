// The journal at its failure moments, through the controller: a second
// window on the same folder, a damaged newest snapshot, a disk that stops
// taking the journal and comes back. Never a silent loss: the operator is
// told, and what was kept comes back.
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "journal_session.h"

namespace kv::test {
namespace {

namespace fs = std::filesystem;

class JournalFailure : public JournalRestore {
 protected:
  fs::path Journal() const { return dir.path() / "journal"; }

  // The journal's own thread works at its own pace: ticks until done says
  // yes, for at most a few seconds of the window's 100 ms timer.
  template <class Done>
  static bool TickUntil(Session& run, Done done, int milliseconds = 6000) {
    for (int waited = 0; waited < milliseconds; waited += 20) {
      run.controller->OnTimer(kStatusTimer);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // The folder goes from under the journal: a file takes its name. The
  // open log is kept, so the journal fails at its next snapshot. What the
  // window handed over before is on the disk first, as a show's would be.
  void TakeTheFolderAway(Session& run) {
    ASSERT_TRUE(run.controller->WaitUntilJournalWritten(std::chrono::seconds(5)));
    fs::rename(Journal(), dir.path() / "journal-away");
    WriteBytes(Journal(), "in the way");
  }
  void BringTheFolderBack() {
    fs::remove(Journal());
    fs::rename(dir.path() / "journal-away", Journal());
  }
};

TEST_F(JournalFailure, ASecondWindowLeavesTheFirstOnesJournalAlone) {
  Session first(dir);
  first.Start(dir);
  PlayShow(first);

  {
    Session second(dir);
    second.Start(dir);
    EXPECT_TRUE(second.view.questions.empty());
    EXPECT_TRUE(second.state.Players.empty());
    EXPECT_EQ(second.view.journalMark, u"Journal off: Kestrelview is already running and keeps the journal");
    // It works, with no journal of its own, and ends as an operator ends it.
    second.view.fileDialogAnswer = dir.u16("players.csv");
    second.controller->OnImport();
    second.controller->OnTimer(kStatusTimer);
    EXPECT_FALSE(second.view.journalMark.empty());
    second.controller->OnReopenCompetition();
    ASSERT_EQ(second.view.messages.size(), 1u);
    EXPECT_TRUE(second.view.reopenLists.empty());
    second.controller->OnExit();
  }

  // The first goes on, then dies: its own competition is the one offered.
  first.Feed("ent:91.0;$R1DistanceCurrent:128.0;");
  const std::vector<std::u16string> before = first.Picture();
  first.controller.reset();
  Session third(dir);
  third.view.answers = {true};
  third.Start(dir);
  ASSERT_EQ(third.view.questions.size(), 1u);
  EXPECT_EQ(third.Picture(), before);
  EXPECT_TRUE(third.view.journalMark.empty());
}

// The newest snapshot damaged: it is kept under its date and named, and
// the generation before it is offered instead.
TEST_F(JournalFailure, ADamagedSnapshotIsKeptAndNamedAndTheOneBeforeIsOffered) {
  std::vector<std::u16string> older;
  {
    Session first(dir);
    first.Start(dir);
    PlayShow(first);
    older = first.Picture();
    // A snapshot of its own: the one before stays until it is on the disk.
    first.controller->SetJournalRolloverBytes(1);
    first.Feed("ent:91.0;");
  }
  ASSERT_TRUE(fs::exists(Journal() / "competition.previous.snapshot"));
  std::string snapshot = ReadBytes(Journal() / "competition.snapshot");
  snapshot[snapshot.size() / 2] ^= 0x20;
  WriteBytes(Journal() / "competition.snapshot", snapshot);

  Session second(dir);
  second.view.answers = {true};
  second.Start(dir);
  ASSERT_EQ(second.view.questions.size(), 1u);
  const std::u16string& question = second.view.questions[0];
  EXPECT_TRUE(question.starts_with(u"The journal of ")) << Utf16ToUtf8(question);
  EXPECT_NE(question.find(u" is damaged and was kept as competition-"), std::u16string::npos) << Utf16ToUtf8(question);
  EXPECT_NE(question.find(u" can be restored."), std::u16string::npos) << Utf16ToUtf8(question);
  EXPECT_EQ(second.Picture(), older);
  // The damaged files are still there, untouched but for their name.
  bool kept = false;
  for (const auto& entry : fs::directory_iterator(Journal())) {
    const std::string name = entry.path().filename().string();
    if (name.find(".damaged.") != std::string::npos && name.ends_with(".snapshot")) {
      kept = ReadBytes(entry.path()) == snapshot;
    }
  }
  EXPECT_TRUE(kept);
}

// Nothing restorable but a damaged journal: a box says so; the start is
// empty, and the files are kept.
TEST_F(JournalFailure, ADamagedOnlyJournalIsSaidInABox) {
  {
    Session first(dir);
    first.Start(dir);
    PlayShow(first);
  }
  // Both generations: nothing whole is left to restore.
  for (const char* name : {"competition.snapshot", "competition.previous.snapshot"}) {
    const std::string snapshot = ReadBytes(Journal() / name);
    ASSERT_FALSE(snapshot.empty()) << name;
    WriteBytes(Journal() / name, snapshot.substr(0, snapshot.size() - 7));
  }
  Session second(dir);
  second.Start(dir);
  EXPECT_TRUE(second.view.questions.empty());
  ASSERT_EQ(second.view.messages.size(), 1u);
  EXPECT_NE(second.view.messages[0].text.find(u" is damaged and was kept as competition-"), std::u16string::npos)
      << Utf16ToUtf8(second.view.messages[0].text);
  EXPECT_EQ(second.view.messages[0].icon, MessageIcon::Warning);
}

// The disk stops taking the journal: the mark stays while it lasts, and a
// crash then offers the competition as it was when the journal stopped.
TEST_F(JournalFailure, AJournalThatStoppedSaysWhenAtTheRestore) {
  std::vector<std::u16string> whenStopped;
  {
    Session first(dir);
    first.Start(dir);
    PlayShow(first);
    whenStopped = first.Picture();
    TakeTheFolderAway(first);
    first.controller->SetJournalRolloverBytes(1);
    first.Feed("ent:91.0;");
    ASSERT_TRUE(TickUntil(first, [&] { return !first.view.journalMark.empty(); }));
    EXPECT_TRUE(first.view.journalMark.starts_with(u"Journal off: ")) << Utf16ToUtf8(first.view.journalMark);
    // The show goes on without it.
    first.Feed("$BibCurrent:5;$R2SpeedCurrent:93.0;$R2DistanceCurrent:128.5;");
    EXPECT_EQ(first.cue.Joined(), "F10 F11 F10 F11");
    // Still there while the state lasts, whatever else the window says.
    for (int tick = 0; tick < 120; ++tick) first.controller->OnTimer(kStatusTimer);
    EXPECT_FALSE(first.view.journalMark.empty());
  }
  BringTheFolderBack();
  Session second(dir);
  second.view.answers = {true};
  second.Start(dir);
  ASSERT_EQ(second.view.questions.size(), 1u);
  EXPECT_NE(second.view.questions[0].find(u", when the journal stopped (results after that are missing; "),
            std::u16string::npos)
      << Utf16ToUtf8(second.view.questions[0]);
  EXPECT_EQ(second.Picture(), whenStopped);
}

// The disk comes back: a fresh snapshot at once, the mark goes, and a crash
// after that gives back everything, what happened while it was off too.
TEST_F(JournalFailure, AJournalThatHealsHoldsTheWholeShowAgain) {
  std::vector<std::u16string> before;
  {
    Session first(dir);
    first.Start(dir);
    PlayShow(first);
    TakeTheFolderAway(first);
    first.controller->SetJournalRolloverBytes(1);
    first.Feed("ent:91.0;");
    ASSERT_TRUE(TickUntil(first, [&] { return !first.view.journalMark.empty(); }));
    first.controller->SetJournalRolloverBytes(0);
    first.Feed("$R1DistanceCurrent:128.0;");
    BringTheFolderBack();
    ASSERT_TRUE(TickUntil(first, [&] { return first.view.journalMark.empty(); }));
    first.Feed("$ClearList;$Rank:1;$Name:ROE;$Points:118.5;");
    before = first.Picture();
  }
  Session second(dir);
  second.view.answers = {true};
  second.Start(dir);
  ASSERT_EQ(second.view.questions.size(), 1u);
  EXPECT_EQ(second.view.questions[0].find(u"when the journal stopped"), std::u16string::npos)
      << Utf16ToUtf8(second.view.questions[0]);
  EXPECT_EQ(second.Picture(), before);
}

}  // namespace
}  // namespace kv::test
