// The buttons, the race selector, "Run2" and the list double-click.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "fake_view.h"
#include "support/player.h"

namespace kv::test {
namespace {

using Handler = void (KestrelviewController::*)();

// Drives the controller's button and list handlers directly against a fake view: a test sets what
// the controls and dialogs would answer, calls one handler or a table of them, then reads back
// rows, messages, settings and files. Settings and competitor state are shared with the
// controller, so pointers such as Current are compared by address with entries of Players. Tables
// that loop over handlers clear the view's recorded calls before each one, so that a count belongs
// to one press.
class Handlers : public ControllerTest {
 protected:
  // Points the result path into a subfolder that the tests never create, so each file the save
  // buttons try to write beside it fails.
  void BreakResultFolder() { settings.ResultPath = dir.u16("missing/Result.csv"); }
};

TEST_F(Handlers, RaceAndRun2ChangesRefillTheList) {
  // The three competitors are Doe (bib 17) and Roe (bib 5) in the first race, and Lee, also bib
  // 17, in the other. The tests below rely on this order and on the shared bib.
  AddCompetitors();

  controller->OnRaceSelectionChanged();
  // Rows stand in start position, not by rank: Doe has no score, shows rank 0 and still comes
  // first.
  EXPECT_EQ(view.Texts(), (std::vector<StandingsRowTexts>{Row(u"1", u"0", u"17", u"Doe John", u"NOR", u"0.0"),
                                                  Row(u"2", u"1", u"5", u"Roe Rick", u"AUT", u"123.4")}));

  // The control is changed before its handler is called, as in a real window, because the handler
  // reads the new value from the view. Roe's score then goes from 123.4 for the first run to the
  // total of 250.0.
  view.run2 = true;
  controller->OnRun2Clicked();
  EXPECT_EQ(view.Texts(), (std::vector<StandingsRowTexts>{Row(u"1", u"0", u"17", u"Doe John", u"NOR", u"0.0"),
                                                  Row(u"2", u"2", u"5", u"Roe Rick", u"AUT", u"250.0")}));

  // The selector's items count from 0, so item 1 is the second race. Run2 is still set here, and
  // Lee's 0.0 is shown under it.
  view.raceItem = 1;
  controller->OnRaceSelectionChanged();
  EXPECT_EQ(view.Texts(), (std::vector<StandingsRowTexts>{Row(u"1", u"0", u"17", u"Lee Lara", u"SLO", u"0.0")}));
}

TEST_F(Handlers, DoubleClickOpensTheRowsCompetitorOfTheSelectedRace) {
  // Holds what the dialog returns and the two effects that depend on it: whether the list is
  // refilled, and whether the competitor becomes Current and Last.
  struct Case {
    PlayerInfoResult result;
    bool refreshed;
    bool madeCurrent;
  };
  const Case cases[] = {
      {PlayerInfoResult::Cancel, false, false},
      {PlayerInfoResult::Ok, true, false},
      {PlayerInfoResult::SelectAsCurrent, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.result));
    // The previous case may have renamed Doe, so each case rebuilds the list. The flag is lowered
    // as well, so that only the double-click can raise it.
    state.ClearPlayers();
    AddCompetitors();
    state.CurrentChanged = false;
    controller->RefreshStandings();
    // Taken after the refresh above, so that only a refill caused by the double-click counts.
    const int refills = view.rowRefills;
    view.playerInfoBips.clear();
    // The dialog writes its boxes back on OK and "Select as Current" only.
    view.playerInfo = [&](PlayerRecord& record) {
      // Edits the record through the reference, so the new name reaches the list without a further
      // step in the test.
      if (c.result != PlayerInfoResult::Cancel) record.Name = u"Doe Jon";
      return c.result;
    };

    controller->OnStandingsDoubleClick(0);

    PlayerRecord& doe = state.Players.front();
    EXPECT_EQ(view.playerInfoBips, std::vector<int32_t>{17});
    EXPECT_EQ(state.Players.back().Name, u"Lee Lara") << "bib 17 of the other race stays closed";
    EXPECT_EQ(view.rowRefills, refills + (c.refreshed ? 1 : 0));
    // Column 3 is the name. On Cancel the cell keeps the old text because the record was never
    // edited.
    EXPECT_EQ(view.StandingsCellText(0, 3), c.refreshed ? u"Doe Jon" : u"Doe John");
    // Current and Last must be the entry inside Players itself, not a copy with the same values,
    // hence the comparison of addresses.
    EXPECT_EQ(state.Current, c.madeCurrent ? &doe : nullptr);
    EXPECT_EQ(state.Last, c.madeCurrent ? &doe : nullptr);
    EXPECT_EQ(state.CurrentChanged, c.madeCurrent);
  }
}

TEST_F(Handlers, SelectAsCurrentIsWrittenByTheNextTick) {
  AddCompetitors();
  controller->RefreshStandings();
  view.playerInfo = [](PlayerRecord&) { return PlayerInfoResult::SelectAsCurrent; };

  // Row 1 is Roe, bib 5. The test looks at the text and the file only after the tick that follows,
  // which is when they are due.
  controller->OnStandingsDoubleClick(1);
  Tick();

  // Each pair reads first run, slash, second. Roe has no speed or distance, so only the slash is
  // left, while the score pair is the first run and the total.
  EXPECT_EQ(view.currentText, u"BIP:5  Speed=/  Distance=/  Score=123.4/250.0");
  // Score2 is the second run alone: 123.4 + 126.6 = 250.0. Missing figures stay as empty fields,
  // so the columns keep their places.
  EXPECT_EQ(ResultFile("Current.csv"),
            Utf16LeFile("Pos,Rank,BIP,Name,Region,Flag,Speed,Distance,Wind,Score1,Score2,Score,"
                        "Referee1,Referee2,Referee3,Referee4,Referee5\n"
                        "2,1,5,Roe Rick,AUT,,,,,123.4,126.6,250.0,,,,,\n"));
}

TEST_F(Handlers, DoubleClickWithoutACompetitorOpensNothing) {
  AddCompetitors();
  controller->RefreshStandings();
  // Lives on the stack and outlasts both clicks, so the extra row points at a valid record that
  // simply isn't in Players.
  const PlayerRecord gone = Player().Bib(99).Race(1).Pos(3).Name(u"Gone");  // bib no longer in the race
  view.rows.push_back({&gone, gone.Pos, 0, gone.Bip, 0});
  const int refills = view.rowRefills;

  // -1 stands for a double-click that hit no row. 2 is the row just added behind the two real
  // ones, whose bib can't be found in the race.
  for (int row : {-1, 2}) controller->OnStandingsDoubleClick(row);

  EXPECT_TRUE(view.playerInfoBips.empty());
  EXPECT_EQ(view.rowRefills, refills);
}

// The line beside the status says after each cue whether the titling
// program was there, never in a box.
TEST_F(Handlers, EachCueShowsWhetherTheTitlerWasFound) {
  AddCompetitors();
  EXPECT_EQ(view.titlerText, u"");
  FeedText("$BibCurrent:5;$R1SpeedCurrent:93.1;");
  // The time of the cue varies, so only the length is compared: 19 characters of text and 8 of
  // time make 27. The sample time stands for any other, which holds because hours, minutes and
  // seconds have two digits each.
  ASSERT_EQ(view.titlerText.size(), std::u16string(u"Lumacaptioner cued 14:03:22").size()) << Utf16ToUtf8(view.titlerText);
  EXPECT_TRUE(view.titlerText.starts_with(u"Lumacaptioner cued ")) << Utf16ToUtf8(view.titlerText);
  // The repeat of the speed cue is a cue of its own, so it looks for the program again and
  // replaces the text left by the first.
  cue.titlerRunning = false;
  controller->OnTimer(kSpeedRepeatTimer);
  EXPECT_EQ(view.titlerText, u"Lumacaptioner not found");
  EXPECT_TRUE(view.messages.empty());
}

// A start list with a header and no rows, or an empty project, over a list
// with competitors asks first; No keeps everything.
TEST_F(Handlers, EmptyFileAsksBeforeItEmptiesTheList) {
  // The two files are empty in different ways: the project has no bytes at all, while the start
  // list has a valid header and no rows.
  WriteBytes(dir.path() / "empty.KestrelProj", "");
  WriteBytes(dir.path() / "header.csv", "Pos;Number;Name;Region;Flag;Race;Woman\n");
  const struct {
    const char* file;
    void (KestrelviewController::*open)();
  } cases[] = {{"empty.KestrelProj", &KestrelviewController::OnLoadProject},
               {"header.csv", &KestrelviewController::OnImport}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // Needed in each round, because the round before ended with Yes and left the list empty, and
    // the question is about a list that holds competitors.
    AddCompetitors();
    const size_t before = state.Players.size();
    view.fileDialogAnswer = dir.u16(c.file);
    view.questions.clear();
    // The answer is queued before the handler runs, since the question is asked and answered
    // inside that call.
    view.answers = {false};
    (controller.get()->*c.open)();
    ASSERT_EQ(view.questions, std::vector<std::u16string>{u"'" + dir.u16(c.file) + u"' holds no competitors. Empty the competitor list?"});
    EXPECT_EQ(state.Players.size(), before);
    EXPECT_TRUE(view.messages.empty());
    view.answers = {true};
    (controller.get()->*c.open)();
    EXPECT_TRUE(state.Players.empty());
    // The rows point at the competitors, so they have to go together with the list.
    EXPECT_TRUE(view.rows.empty());
  }
}

TEST_F(Handlers, TcpSettingsCancelKeepsTheServer) {
  // The dialog writes new values and then returns false, which shows that the controller drops
  // them on Cancel instead of relying on the dialog to leave them alone.
  view.tcpSettings = [](uint32_t& ip, int32_t& port, bool&) {
    ip = 0x0A000000;
    port = 0;
    return false;
  };

  controller->OnTcpSettings();

  // The address is held as one number with its first part in the highest byte: 0x7F is 127, so
  // this is still the loopback address.
  EXPECT_EQ(settings.ServerIp, 0x7F000001u);
  EXPECT_EQ(settings.ServerPort, 25000);
  EXPECT_TRUE(view.messages.empty());
}

TEST_F(Handlers, TcpSettingsOkStoresTheServerAndStopsWhenWatchIsClear) {
  // Record what the dialog was opened with, before the callback overwrites it, to check that the
  // stored server is offered for editing.
  uint32_t shownIp = 0;
  int32_t shownPort = 0;
  view.tcpSettings = [&](uint32_t& ip, int32_t& port, bool&) {
    shownIp = ip;
    shownPort = port;
    // A blank box counts as 0, both in the last part of the address and in the port. Both values
    // are stored as they are, without a message.
    ip = 0x0A000000;  // 10.0.0.blank
    port = 0;         // an emptied port box
    return true;
  };
  controller->OnTcpSettings();

  EXPECT_EQ(shownIp, 0x7F000001u);
  EXPECT_EQ(shownPort, 25000);
  EXPECT_EQ(settings.ServerIp, 0x0A000000u);
  EXPECT_EQ(settings.ServerPort, 0);
  // The callback leaves its third argument alone, so watching is off after OK. The controller and
  // the view's check box must agree on that.
  EXPECT_FALSE(controller->Connection().Watching());
  EXPECT_FALSE(view.watch);
  EXPECT_TRUE(view.messages.empty()) << "a stop never asks for a connection";
}

TEST_F(Handlers, FileDialogsAskAsEachButtonNeedsAndCancelChangesNothing) {
  AddCompetitors();
  // Set so that a handler which clears them too early is noticed: a completed import resets both,
  // a cancelled one must not.
  state.Current = state.Last = &state.Players.front();
  // Three different paths, so that a dialog opened at the wrong setting can't match by chance.
  settings.PlayersCsvPath = u"/start/list.csv";
  settings.ProjectPath = u"/projects/cup.KestrelProj";
  settings.ResultPath = u"/out/Result.csv";
  struct Case {
    const char* name;
    Handler handler;
    FileDialogRequest expected;
  };
  // The two open requests share one set of flags and the two save requests another. The result
  // path is chosen with a save dialog because its file need not exist yet. The filters are
  // compared exactly, including the space that starts the project label.
  const Case cases[] = {
      {"Import", &KestrelviewController::OnImport,
       {FileDialogMode::Open, u"CSV files (*.csv)|*.csv|", u".csv", u"/start/list.csv", true, false, false, false}},
      {"Save project", &KestrelviewController::OnSaveProject,
       {FileDialogMode::Save, u" Project file (*.KestrelProj)|*.KestrelProj|", u".KestrelProj",
        u"/projects/cup.KestrelProj", false, true, true, false}},
      {"Load project", &KestrelviewController::OnLoadProject,
       {FileDialogMode::Open, u" Project file (*.KestrelProj)|*.KestrelProj|", u".KestrelProj",
        u"/projects/cup.KestrelProj", true, false, false, false}},
      {"Result DIR", &KestrelviewController::OnResultDir,
       {FileDialogMode::Save, u"Result files (*.csv)|*.csv|", u".csv", u"/out/Result.csv", false, true, true, false}},
  };
  // An empty answer is how the fake view reports Cancel.
  view.fileDialogAnswer.reset();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view.fileDialogs.clear();
    const int refills = view.rowRefills;

    (controller.get()->*c.handler)();

    // An ASSERT, because the next line takes the first element, which must exist.
    ASSERT_EQ(view.fileDialogs.size(), 1u);
    const FileDialogRequest& asked = view.fileDialogs[0];
    EXPECT_EQ(asked.Mode, c.expected.Mode);
    EXPECT_EQ(asked.Filter, c.expected.Filter);
    EXPECT_EQ(asked.DefaultExtension, c.expected.DefaultExtension);
    EXPECT_EQ(asked.InitialPath, c.expected.InitialPath);
    EXPECT_EQ(asked.FileMustExist, c.expected.FileMustExist);
    EXPECT_EQ(asked.PathMustExist, c.expected.PathMustExist);
    EXPECT_EQ(asked.HideReadOnly, c.expected.HideReadOnly);
    // The same for all four buttons, so it is checked here against false and not against the
    // table.
    EXPECT_FALSE(asked.OverwritePrompt);

    EXPECT_EQ(state.Players.size(), 3u);
    EXPECT_EQ(state.Current, &state.Players.front());
    EXPECT_EQ(state.Last, &state.Players.front());
    EXPECT_EQ(settings.PlayersCsvPath, u"/start/list.csv");
    EXPECT_EQ(settings.ProjectPath, u"/projects/cup.KestrelProj");
    EXPECT_EQ(settings.ResultPath, u"/out/Result.csv");
    EXPECT_EQ(view.rowRefills, refills);
    EXPECT_TRUE(view.messages.empty());
  }
}

TEST_F(Handlers, FileButtonsReportFailuresUnderTheirCaptions) {
  AddCompetitors();
  struct Case {
    const char* name;
    Handler handler;
    std::u16string path;
    std::u16string_view caption;
    std::u16string_view textStart;
  };
  // Two files that don't exist and one that can't be created because its folder is missing. All
  // the paths lie under the test's own folder.
  const Case cases[] = {
      {"Import", &KestrelviewController::OnImport, dir.u16("none.csv"), u"Import Player's Info",
       u"Can't open file '"},
      {"Load project", &KestrelviewController::OnLoadProject, dir.u16("none.KestrelProj"), u"Load Project",
       u"Can't open file '"},
      {"Save project", &KestrelviewController::OnSaveProject, dir.u16("missing/cup.KestrelProj"), u"Save Project",
       u"Can't create file '"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view.messages.clear();
    view.fileDialogAnswer = c.path;

    (controller.get()->*c.handler)();

    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_TRUE(view.messages[0].text.starts_with(c.textStart));
    // With the start checked above, this fixes the shape of the message: opening words, the path
    // in quotes, then the error number on a line of its own.
    EXPECT_TRUE(view.messages[0].text.ends_with(u"'\r\nError = 2."));
    EXPECT_EQ(view.messages[0].caption, c.caption);
    EXPECT_EQ(view.messages[0].icon, MessageIcon::Error);
    EXPECT_EQ(state.Players.size(), 3u) << "a failed open leaves the list";
  }
}

TEST_F(Handlers, ImportReplacesTheListAndShowsIt) {
  AddCompetitors();
  // Both point at a record that the import is about to replace. They must be null afterwards, or
  // they would be left pointing into the old list.
  state.Current = state.Last = &state.Players.front();
  // The second competitor is in race 2, so although both are imported, only bib 31 shows in the
  // selected race.
  WriteBytes(dir.path() / "start.csv",
             "Pos;Number;Name;Region;Flag;Race;Woman\r\n1;31;Kim Ola;FIN;fi;1;0\r\n2;32;Berg Ivo;SWE;se;2;0\r\n");
  view.fileDialogAnswer = dir.u16("start.csv");

  controller->OnImport();

  EXPECT_TRUE(view.messages.empty());
  EXPECT_EQ(settings.PlayersCsvPath, dir.u16("start.csv"));
  EXPECT_EQ(state.Current, nullptr);
  EXPECT_EQ(state.Last, nullptr);
  EXPECT_EQ(view.Texts(), (std::vector<StandingsRowTexts>{Row(u"1", u"0", u"31", u"Kim Ola", u"FIN", u"0.0")}));
}

// The list's rows point at the competitors. After every path that replaces
// or edits the list, each row must point into the list as it is now; the
// fake view reads the records when asked, so a row left on a freed record
// is also caught by ASan.
TEST_F(Handlers, EveryChangeOfTheListLeavesTheRowsOnLiveRecords) {
  AddCompetitors();
  state.Players.front().TcpName = u"DOE";
  controller->RefreshStandings();
  // Unlike in the test above, both competitors are in race 1, so both have a row to check.
  WriteBytes(dir.path() / "start.csv",
             "Pos;Number;Name;Region;Flag;Race;Woman\r\n1;31;Kim Ola;FIN;fi;1;0\r\n2;32;Berg Ivo;SWE;se;1;0\r\n");
  WriteBytes(dir.path() / "other.csv", "Pos;Number;Name;Region;Flag;Race;Woman\r\n1;41;Ann Eke;EST;ee;1;0\r\n");
  WriteBytes(dir.path() / "broken.csv", "not a start list\r\nat all\r\n");
  // Saves the original competitors before the steps begin. The "load" step brings them back after
  // the imports have replaced them.
  view.fileDialogAnswer = dir.u16("cup.KestrelProj");
  controller->OnSaveProject();

  // One change to the list, with the names its rows must show afterwards, in row order.
  struct Step {
    const char* what;
    std::function<void()> run;
    std::vector<std::u16string> names;
  };
  // The steps run in this order on one shared state, and each starts from the list the step before
  // left. The refused ones must therefore show the same names as their predecessor.
  const Step steps[] = {
      {"import", [&] { view.fileDialogAnswer = dir.u16("start.csv"); controller->OnImport(); },
       {u"Kim Ola", u"Berg Ivo"}},
      {"import refused", [&] { view.fileDialogAnswer = dir.u16("broken.csv"); controller->OnImport(); },
       {u"Kim Ola", u"Berg Ivo"}},
      {"another import", [&] { view.fileDialogAnswer = dir.u16("other.csv"); controller->OnImport(); },
       {u"Ann Eke"}},
      {"load", [&] { view.fileDialogAnswer = dir.u16("cup.KestrelProj"); controller->OnLoadProject(); },
       {u"Doe John", u"Roe Rick"}},
      {"load refused", [&] { view.fileDialogAnswer = dir.u16("missing.KestrelProj"); controller->OnLoadProject(); },
       {u"Doe John", u"Roe Rick"}},
      {"results from the feed",
       [&] {
         // A result row from the feed may change figures, but must neither add competitors nor
         // reorder the rows.
         FeedText("$ClearList;$Rank:1;$Name:DOE JOHN;$Points:130.5;");
         Tick();
       },
       {u"Doe John", u"Roe Rick"}},
      {"a competitor moved to the other race",
       [&] {
         // Doe stays in Players but now belongs to race 2, so his row leaves the displayed race
         // and only Roe remains.
         view.playerInfo = [](PlayerRecord& record) {
           record.Race = 2;
           return PlayerInfoResult::Ok;
         };
         controller->OnStandingsDoubleClick(0);
       },
       {u"Roe Rick"}},
      {"the list emptied by loading an empty project",
       [&] {
         WriteBytes(dir.path() / "empty.KestrelProj", "");
         view.fileDialogAnswer = dir.u16("empty.KestrelProj");
         view.answers = {true};  // "Empty the competitor list?"
         controller->OnLoadProject();
       },
       {}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.run();
    std::vector<std::u16string> names;
    for (const StandingsRow& row : view.rows) {
      // Compares addresses only and doesn't read the record, so the check works even for a row
      // left behind on a freed one.
      const bool live = std::any_of(state.Players.begin(), state.Players.end(),
                                    [&](const PlayerRecord& record) { return &record == row.Record; });
      // Has to stop the test here, because the next line reads the record through the row.
      ASSERT_TRUE(live) << "row " << names.size() << " points at a record that is no longer in the list";
      names.push_back(FormatStandingsCell(row, 3));
    }
    // Also needed beside the address check: a new record could lie where an old one was, and in
    // the last step, with no rows, the loop above checks nothing.
    EXPECT_EQ(names, step.names);
  }
}

TEST_F(Handlers, ProjectSavedAndLoadedThroughTheButtons) {
  AddCompetitors();
  view.fileDialogAnswer = dir.u16("cup.KestrelProj");

  controller->OnSaveProject();
  // Empties the list between saving and loading, so that whatever shows at the end can only have
  // come from the file.
  state.ClearPlayers();
  controller->RefreshStandings();
  ASSERT_TRUE(view.rows.empty());
  controller->OnLoadProject();

  EXPECT_TRUE(view.messages.empty());
  EXPECT_EQ(settings.ProjectPath, dir.u16("cup.KestrelProj"));
  // Rank and score come back as well as the start data, as Roe's 1 and 123.4 show.
  EXPECT_EQ(view.Texts(), (std::vector<StandingsRowTexts>{Row(u"1", u"0", u"17", u"Doe John", u"NOR", u"0.0"),
                                                  Row(u"2", u"1", u"5", u"Roe Rick", u"AUT", u"123.4")}));
}

// The file dialogs reopen where the operator last was: an import at a file
// it could open (read or not), a project where it was saved or loaded.
TEST_F(Handlers, FileButtonsRememberAPathOnlyWhereTheFileWasReached) {
  // Both files can be opened but not used. The import remembers such a path, the project load
  // doesn't.
  WriteBytes(dir.path() / "empty.csv", "");
  WriteBytes(dir.path() / "garbage.KestrelProj", "no project");
  struct Case {
    const char* name;
    Handler handler;
    std::u16string answer;
    // A pointer to member, so that one loop can reset and check whichever of the two settings the
    // button uses.
    std::u16string Settings::*path;
    bool remembered;
  };
  // "save" has to stay ahead of "load", which opens the file that it writes.
  const Case cases[] = {
      {"import of a missing file", &KestrelviewController::OnImport, dir.u16("missing.csv"), &Settings::PlayersCsvPath,
       false},
      {"import of an unreadable file", &KestrelviewController::OnImport, dir.u16("empty.csv"),
       &Settings::PlayersCsvPath, true},
      {"save into a missing folder", &KestrelviewController::OnSaveProject, dir.u16("missing/cup.KestrelProj"),
       &Settings::ProjectPath, false},
      {"load of a missing file", &KestrelviewController::OnLoadProject, dir.u16("missing.KestrelProj"),
       &Settings::ProjectPath, false},
      {"load of a refused file", &KestrelviewController::OnLoadProject, dir.u16("garbage.KestrelProj"),
       &Settings::ProjectPath, false},
      {"save", &KestrelviewController::OnSaveProject, dir.u16("cup.KestrelProj"), &Settings::ProjectPath, true},
      {"load", &KestrelviewController::OnLoadProject, dir.u16("cup.KestrelProj"), &Settings::ProjectPath, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A known value for each case, so that a path remembered by an earlier one can't pass for this
    // one's.
    settings.*c.path = u"/before";
    view.fileDialogAnswer = c.answer;
    view.messages.clear();

    (controller.get()->*c.handler)();

    EXPECT_EQ(settings.*c.path, c.remembered ? c.answer : u"/before");
  }
}

TEST_F(Handlers, ResultDirTakesAPathThatNamesNoFileAndOnlyItsFolderCounts) {
  AddCompetitors();
  // Without a Last competitor, Save as Last writes nothing and the second half would have no file
  // to look for.
  state.Last = &state.Players.front();
  // The folder has to exist for the later save, while the chosen file in it does not.
  std::filesystem::create_directory(dir.path() / "out");
  view.fileDialogAnswer = dir.u16("out/later.csv");

  controller->OnResultDir();

  EXPECT_EQ(settings.ResultPath, dir.u16("out/later.csv"));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "out")) << "choosing creates nothing";

  controller->OnSaveAsLast();

  // The chosen name later.csv is ignored: the button takes the folder from the path and uses its
  // own file name.
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "out" / "Last.csv"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "out" / "later.csv"));
}

TEST_F(Handlers, SaveButtonsWriteIntoTheResultFolder) {
  AddCompetitors();
  // Needed by the third button only.
  state.Last = &state.Players.front();
  struct Case {
    const char* name;
    Handler handler;
    const char* file;
  };
  const Case cases[] = {
      {"Save Result", &KestrelviewController::OnSaveResult, "Result1.csv"},
      {"Save Start", &KestrelviewController::OnSaveStart, "Start1.csv"},
      {"Save as Last", &KestrelviewController::OnSaveAsLast, "Last.csv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (controller.get()->*c.handler)();
    EXPECT_TRUE(std::filesystem::exists(dir.path() / c.file));
  }
  // Of the two competitors in the race only Roe has a rank, and a single page is enough for him.
  EXPECT_EQ(view.pageCount, 1) << "one ranked competitor in run 1";
  EXPECT_TRUE(view.messages.empty());
}

TEST_F(Handlers, SaveButtonsReportFailuresUnderTheirCaptions) {
  AddCompetitors();
  state.Last = &state.Players.front();
  BreakResultFolder();
  struct Case {
    Handler handler;
    std::u16string_view caption;
  };
  // The captions differ from one button to the next, so a handler reporting under another's
  // caption fails here.
  const Case cases[] = {
      {&KestrelviewController::OnSaveResult, u"Save Result Tables"},
      {&KestrelviewController::OnSaveStart, u"Save Start Tables"},
      {&KestrelviewController::OnSaveAsLast, u"Save Last Player Info"},
  };
  for (const Case& c : cases) {
    view.messages.clear();

    (controller.get()->*c.handler)();

    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].caption, c.caption);
    EXPECT_EQ(view.messages[0].icon, MessageIcon::Error);
  }
}

// Having no Last competitor is an ordinary state and not an error, so the button neither writes a
// file nor shows a message.
TEST_F(Handlers, SaveAsLastWithoutLastJumperDoesNothing) {
  controller->OnSaveAsLast();

  EXPECT_FALSE(std::filesystem::exists(dir.path() / "Last.csv"));
  EXPECT_TRUE(view.messages.empty());
}

}  // namespace
}  // namespace kv::test
