// The competition journal through the controller: a run that dies loses
// nothing the server or the operator gave it, a clean Exit asks nothing,
// and a kept competition can be reopened from the list.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "journal_session.h"
#include "platform/clock.h"

namespace kv::test {
namespace {

namespace fs = std::filesystem;

TEST_F(JournalRestore, KilledRunIsRestoredWithoutACueOrABox) {
  std::vector<std::u16string> before;
  {
    Session first(dir);
    first.Start(dir);
    PlayShow(first);
    before = first.Picture();
    // Killed: no Exit.
  }
  fs::remove(dir.path() / "Current.csv");
  fs::remove(dir.path() / "Last.csv");

  Session second(dir);
  second.view.answers = {true};
  second.Start(dir);

  ASSERT_EQ(second.view.questions.size(), 1u);
  const std::u16string& question = second.view.questions[0];
  EXPECT_TRUE(question.starts_with(u"Kestrelview did not end normally. Restore the competition as it was at "))
      << Utf16ToUtf8(question);
  EXPECT_TRUE(question.ends_with(u" (3 competitors, 2 with results)?")) << Utf16ToUtf8(question);
  EXPECT_EQ(second.Picture(), before);
  EXPECT_TRUE(second.view.run2);
  EXPECT_FALSE(second.view.watch);
  EXPECT_TRUE(second.cue.posts.empty());
  EXPECT_TRUE(second.view.messages.empty());
  // Last.csv at once, Current.csv at the first tick: each once.
  EXPECT_TRUE(fs::exists(dir.path() / "Last.csv"));
  second.controller->OnTimer(kStatusTimer);
  EXPECT_TRUE(fs::exists(dir.path() / "Current.csv"));
  EXPECT_EQ(second.view.currentText.substr(0, 6), u"BIP:5 ");

  // The restored competition goes on where the feed was cut, inside a
  // record, and is itself journalled.
  second.Feed("rent:92.0;");
  EXPECT_EQ(second.state.OnHill->Speed[0], u"92.0");
  second.Feed("$BibCurrent:5;$R2SpeedCurrent:93.0;");
  EXPECT_EQ(second.cue.Joined(), "F10 F10");
  const std::vector<std::u16string> after = second.Picture();
  second.controller.reset();
  Session third(dir);
  third.view.answers = {true};
  third.Start(dir);
  EXPECT_EQ(third.Picture(), after);
}

// A crash tears at most the record being written: a log cut at any byte of
// its last three records rebuilds the competition as it was before the
// cut record, never a wrong one, and the rest of the journal still counts.
TEST_F(JournalRestore, TornTailRestoresTheStateBeforeTheCutRecord) {
  {
    Session first(dir);
    first.Start(dir);
    PlayShow(first);
  }
  const std::u16string folder = dir.prefix() + u"journal/";
  const fs::path log = dir.path() / "journal" / "competition.log";
  const std::string whole = ReadBytes(log);
  const std::optional<JournalContents> full = ReadJournal(folder).contents;
  ASSERT_TRUE(full);
  const size_t count = full->records.size();
  ASSERT_GE(count, 3u);
  // Where each record ends: length, kind, time, payload, CRC.
  std::vector<size_t> ends;
  size_t end = whole.size();
  for (size_t i = count; i-- > 0;) {
    ends.insert(ends.begin(), end);
    end -= 4 + 1 + 8 + full->records[i].payload.size() + 4;
  }
  for (size_t cut = count - 3; cut < count; ++cut) {
    JournalContents before = *full;
    before.records.resize(cut);
    const std::vector<std::u16string> expected = Picture(RebuildCompetition(before, kRaces)->state);
    const size_t from = cut == 0 ? end : ends[cut - 1];
    for (size_t length = from; length < ends[cut]; ++length) {
      WriteBytes(log, whole.substr(0, length));
      const std::optional<JournalContents> torn = ReadJournal(folder).contents;
      ASSERT_TRUE(torn) << "cut at " << length;
      ASSERT_EQ(torn->records.size(), cut) << "cut at " << length;
      const auto rebuilt = RebuildCompetition(*torn, kRaces);
      ASSERT_EQ(Picture(rebuilt->state), expected) << "cut at " << length;
    }
  }
}

// Current.csv and Last.csv of a killed run, and what a restore makes of
// them after both were lost.
struct TitlerFiles {
  std::string current, last;
  bool operator==(const TitlerFiles&) const = default;
};

// Whether the UTF-16LE bytes of a file hold this ASCII text.
bool HasText(const std::string& bytes, std::string_view ascii) {
  std::string wide;
  for (const char c : ascii) wide += std::string{c, '\0'};
  return bytes.find(wide) != std::string::npos;
}

TitlerFiles ReadTitlerFiles(const TempDir& dir) {
  return {ReadBytes(dir.path() / "Current.csv"), ReadBytes(dir.path() / "Last.csv")};
}

TitlerFiles RestoreAfterLosingThem(const TempDir& dir) {
  fs::remove(dir.path() / "Current.csv");
  fs::remove(dir.path() / "Last.csv");
  Session next(dir);
  next.view.answers = {true};
  next.Start(dir);
  EXPECT_TRUE(next.view.messages.empty());
  // The first tick writes only what was due at the kill.
  next.controller->OnTimer(kStatusTimer);
  return ReadTitlerFiles(dir);
}

// "Select as Current" puts the competitor in Current.csv and leaves
// Last.csv naming the last jumper, as written before his list filled his
// record: the restore writes both as they were.
TEST_F(JournalRestore, SelectAsCurrentThenKillRestoresBothFilesAsTheyWere) {
  TitlerFiles atKill;
  {
    Session first(dir);
    first.Start(dir);
    first.view.fileDialogAnswer = dir.u16("players.csv");
    first.controller->OnImport();
    first.Feed("$BibCurrent:17;$R1SpeedCurrent:92.5;$R1DistanceCurrent:131.5;$ClearList;");
    first.controller->OnTimer(kLastTimer);
    first.Feed("$Rank:1;$Name:DOE;$Points:130.5;");
    first.controller->OnTimer(kStatusTimer);
    // Roe's line of the list: Player Info, "Select as Current".
    first.view.playerInfo = [](PlayerRecord& record) {
      record.Name = u"Roe, Richard";
      return PlayerInfoResult::SelectAsCurrent;
    };
    first.view.raceItem = 0;
    first.controller->RefreshStandings();
    int roe = -1;
    for (int row = 0; row < static_cast<int>(first.view.rows.size()); ++row) {
      if (first.view.StandingsCellText(row, 2) == u"5") roe = row;
    }
    ASSERT_GE(roe, 0);
    first.controller->OnStandingsDoubleClick(roe);
    first.controller->OnTimer(kStatusTimer);
    atKill = ReadTitlerFiles(dir);
    ASSERT_TRUE(HasText(atKill.current, "5,Roe, Richard,AUT")) << "Current.csv names the chosen one";
    ASSERT_TRUE(HasText(atKill.last, "17,Doe John,NOR,N,92.5,131.5,,0.0,0.0,0.0,")) << "before his points came";
  }
  EXPECT_EQ(RestoreAfterLosingThem(dir), atKill);
}

// A Player Info edit of the jumper on the hill changes his record, not
// Current.csv, which the status loop wrote before: the restore leaves that
// file as it was, and its first tick writes nothing new.
TEST_F(JournalRestore, AnEditOfTheJumperOnTheHillLeavesCurrentCsvAsWritten) {
  TitlerFiles atKill;
  {
    Session first(dir);
    first.Start(dir);
    first.view.fileDialogAnswer = dir.u16("players.csv");
    first.controller->OnImport();
    first.Feed("$BibCurrent:17;$R1SpeedCurrent:92.5;");
    first.controller->OnTimer(kStatusTimer);
    first.view.playerInfo = [](PlayerRecord& record) {
      record.Name = u"Doe Johnny";
      return PlayerInfoResult::Ok;
    };
    first.controller->RefreshStandings();
    first.controller->OnStandingsDoubleClick(0);
    ASSERT_EQ(first.state.OnHill->Name, u"Doe Johnny");
    atKill = ReadTitlerFiles(dir);
    ASSERT_TRUE(HasText(atKill.current, "17,Doe John,NOR"));
  }
  EXPECT_EQ(RestoreAfterLosingThem(dir).current, atKill.current);
}

// Killed after the end of a jump and before the Last.csv timer ran: the
// restore writes Last.csv as the timer would have.
TEST_F(JournalRestore, ALastFileDueAtTheKillIsWrittenAtRestore) {
  TitlerFiles expected;
  {
    Session first(dir);
    first.Start(dir);
    first.view.fileDialogAnswer = dir.u16("players.csv");
    first.controller->OnImport();
    first.Feed("$BibCurrent:17;$R1SpeedCurrent:92.5;$ClearList;$Rank:1;$Name:DOE;$Points:130.5;");
    first.controller->OnTimer(kStatusTimer);
    ASSERT_TRUE(first.view.TimerRunning(kLastTimer));
    // What the timer would have written.
    first.controller->OnTimer(kLastTimer);
    expected = ReadTitlerFiles(dir);
    ASSERT_FALSE(expected.last.empty());
  }
  // The same run killed before the timer: its journal without the write.
  fs::remove_all(dir.path() / "journal");
  {
    Session first(dir);
    first.Start(dir);
    first.view.fileDialogAnswer = dir.u16("players.csv");
    first.controller->OnImport();
    first.Feed("$BibCurrent:17;$R1SpeedCurrent:92.5;$ClearList;$Rank:1;$Name:DOE;$Points:130.5;");
    first.controller->OnTimer(kStatusTimer);
  }
  EXPECT_EQ(RestoreAfterLosingThem(dir), expected);
}

TEST_F(JournalRestore, NoStartsEmptyAndKeepsTheJournalAside) {
  {
    Session first(dir);
    first.Start(dir);
    PlayShow(first);
  }
  Session second(dir);
  second.view.answers = {false};
  second.Start(dir);
  EXPECT_EQ(second.view.questions.size(), 1u);
  EXPECT_TRUE(second.state.Players.empty());
  std::vector<std::string> aside;
  for (const auto& entry : fs::directory_iterator(dir.path() / "journal")) {
    // The folder's lock stays: it is the running window's.
    if (entry.path().filename() != "competition.lock") aside.push_back(entry.path().filename().string());
  }
  ASSERT_GE(aside.size(), 2u);
  for (const std::string& name : aside) EXPECT_EQ(name.rfind("competition-", 0), 0u) << name;

  // Nothing is asked a second time.
  second.controller.reset();
  Session third(dir);
  third.Start(dir);
  EXPECT_TRUE(third.view.questions.empty());
}

TEST_F(JournalRestore, AfterExitNothingIsAskedAndTheCompetitionCanBeReopenedFromTheList) {
  std::vector<std::u16string> before;
  const int64_t started = WallClockMilliseconds();
  {
    Session first(dir);
    first.Start(dir);
    PlayShow(first);
    before = first.Picture();
    first.controller->OnExit();
  }
  Session second(dir);
  second.Start(dir);
  EXPECT_TRUE(second.view.questions.empty());
  EXPECT_TRUE(second.state.Players.empty());
  // The second run has a competition of its own before it reopens.
  second.view.fileDialogAnswer = dir.u16("players.csv");
  second.controller->OnImport();
  const std::vector<std::u16string> ownBeforeCancel = second.Picture();

  // Cancel picks none: nothing changes.
  second.controller->OnReopenCompetition();
  ASSERT_EQ(second.view.reopenLists.size(), 1u);
  ASSERT_EQ(second.view.reopenLists[0].size(), 1u);
  const KeptCompetitionRow& row = second.view.reopenLists[0][0];
  EXPECT_EQ(row.competitors, 3);
  EXPECT_EQ(row.withResults, 2);
  EXPECT_EQ(row.ended, CompetitionEnd::Exit);
  // Stamped with the local time of the first run's last record.
  LocalDateTime from;
  LocalDateTime to;
  ASSERT_TRUE(ToLocalDateTime(started / 1000, from));
  ASSERT_TRUE(ToLocalDateTime(WallClockMilliseconds() / 1000, to));
  const auto key = [](const LocalDateTime& t) { return std::tie(t.year, t.month, t.day, t.hour, t.minute, t.second); };
  EXPECT_LE(key(from), key(row.when));
  EXPECT_LE(key(row.when), key(to));
  EXPECT_EQ(second.Picture(), ownBeforeCancel);

  // No to the question that follows the pick: nothing changes either.
  second.view.reopenPick = 0;
  second.view.answers = {false};
  second.controller->OnReopenCompetition();
  ASSERT_EQ(second.view.questions.size(), 1u);
  EXPECT_TRUE(second.view.questions[0].starts_with(u"Reopen the competition that ended with Exit on "))
      << Utf16ToUtf8(second.view.questions[0]);
  EXPECT_EQ(second.Picture(), ownBeforeCancel);

  // Yes: the pick comes back as it was; the run's own competition is kept
  // aside under its date.
  second.view.reopenPick = 0;
  second.view.answers = {true};
  second.controller->OnReopenCompetition();
  EXPECT_EQ(second.Picture(), before);
  EXPECT_EQ(second.view.questions.size(), 2u);
  EXPECT_TRUE(second.view.messages.empty());
  EXPECT_TRUE(second.view.run2);
  bool keptAside = false;
  for (const auto& entry : fs::directory_iterator(dir.path() / "journal")) {
    const std::string name = entry.path().filename().string();
    keptAside = keptAside || (name.rfind("competition-", 0) == 0 && name.ends_with(".snapshot"));
  }
  EXPECT_TRUE(keptAside);
}

// The journal starts with the window, before the operator connects; a run
// that did nothing leaves nothing to keep, one that changed anything does.
TEST_F(JournalRestore, TheJournalStartsWithTheWindowAndAnIdleRunKeepsNothing) {
  const auto journalFiles = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path() / "journal")) {
      if (entry.path().filename() != "competition.lock") names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  {
    Session idle(dir);
    idle.Start(dir);
    ASSERT_TRUE(idle.controller->WaitUntilJournalWritten(std::chrono::seconds(10)));
    EXPECT_EQ(journalFiles(), (std::vector<std::string>{"competition.log", "competition.snapshot"}));
    idle.controller->OnExit();
    EXPECT_TRUE(journalFiles().empty());
  }
  {
    Session selecting(dir);
    selecting.Start(dir);
    EXPECT_TRUE(selecting.view.questions.empty());
    selecting.view.run2 = true;
    selecting.controller->OnRun2Clicked();
    selecting.controller->OnExit();
  }
  Session next(dir);
  next.Start(dir);
  EXPECT_TRUE(next.view.questions.empty());
  next.controller->OnReopenCompetition();
  ASSERT_EQ(next.view.reopenLists.size(), 1u);
  ASSERT_EQ(next.view.reopenLists[0].size(), 1u);
  EXPECT_EQ(next.view.reopenLists[0][0].ended, CompetitionEnd::Exit);
}

TEST_F(JournalRestore, ReopenWithoutAKeptCompetitionSaysSo) {
  Session run(dir);
  run.Start(dir);
  run.controller->OnReopenCompetition();
  ASSERT_EQ(run.view.messages.size(), 1u);
  EXPECT_EQ(run.view.messages[0].text, u"There is no kept competition to reopen.");
  EXPECT_EQ(run.view.messages[0].icon, MessageIcon::Information);
  EXPECT_TRUE(run.view.reopenLists.empty());
  EXPECT_TRUE(run.view.questions.empty());
}

// A folder the journal cannot have: the show goes on, and the window's mark
// says why for as long as it lasts, whatever the status line shows.
TEST_F(JournalRestore, UnwritableJournalIsReportedAndTheShowGoesOn) {
  WriteBytes(dir.path() / "journal", "a file where the folder should be");
  Session run(dir);
  run.Start(dir);
  PlayShow(run);
  for (int tick = 0; tick < 200; ++tick) run.controller->OnTimer(kStatusTimer);
  EXPECT_TRUE(run.view.journalMark.starts_with(u"Journal off: ")) << Utf16ToUtf8(run.view.journalMark);
  EXPECT_NE(run.view.journalMark.find(u"a file is in the way"), std::u16string::npos)
      << Utf16ToUtf8(run.view.journalMark);
  EXPECT_EQ(run.cue.Joined(), "F10 F11");
  EXPECT_TRUE(run.view.messages.empty());
  EXPECT_EQ(run.state.Players.size(), 3u);
}

}  // namespace
}  // namespace kv::test
