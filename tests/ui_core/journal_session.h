#pragma once
// The journal through the controller: windows that share a journal folder,
// and a small show to play into them.
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fake_view.h"
#include "files/project_file.h"
#include "ui/core/competition_journal.h"

namespace kv::test {

inline const std::vector<RaceInfo> kRaces = {{1, false, u"Men HS140"}, {2, true, u"Ladies HS98"}};

// Every record in list order, as a project holds it, then the three
// jumpers' positions.
inline std::vector<std::u16string> Picture(const CompetitionState& state) {
  std::vector<std::u16string> lines;
  for (const PlayerRecord& record : state.Players) lines.push_back(ProjectLine(record));
  for (const PlayerRecord* p : {state.Current, state.Last, state.OnHill}) {
    lines.push_back(AsciiToUtf16(std::to_string(ListPosition(state, p))));
  }
  return lines;
}

// A window with its own state; several share one folder, one after the
// other (or at once), as runs of the program do.
struct Session {
  explicit Session(const TempDir& dir) {
    controller = std::make_unique<KestrelviewController>(state, settings, view, cue, trace,
                                                         [](const FeedBlock&) { return 0; });
    settings.ResultPath = dir.u16("Result.csv");
    controller->SetJournalFolder(dir.prefix() + u"journal/");
  }
  void Start(const TempDir& dir) { ASSERT_TRUE(controller->InitWindow(dir.u16("race.csv"))); }
  void Feed(std::string_view bytes) {
    controller->OnFeedBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  }
  std::vector<std::u16string> Picture() const;

  CompetitionState state;
  Settings settings;
  FakeView view;
  RecordingCue cue;
  NullTraceSink trace;
  std::unique_ptr<KestrelviewController> controller;
};

inline std::vector<std::u16string> Session::Picture() const { return kv::test::Picture(state); }

class JournalRestore : public ::testing::Test {
 protected:
  JournalRestore() {
    WriteBytes(dir.path() / "race.csv", Utf16LeFile("1,0,Men HS140\n2,1,Ladies HS98\n"));
    WriteBytes(dir.path() / "players.csv",
               "Pos;Number;Name;Region;Flag;Race;Woman\n1;17;Doe John;NOR;N;1;0\n2;5;Roe Rick;AUT;A;1;0\n"
               "3;9;Lee Lara;SLO;S;2;1\n");
  }

  // Import, a jump with its result list cut inside a record, a Player
  // Info change and Run2: what a show does before the crash.
  void PlayShow(Session& run) {
    run.view.fileDialogAnswer = dir.u16("players.csv");
    run.controller->OnImport();
    for (const auto& [row, tcpName] : {std::pair{0, u"DOE JOHN"}, std::pair{1, u"ROE"}}) {
      run.view.playerInfo = [tcpName = std::u16string(tcpName)](PlayerRecord& record) {
        record.TcpName = tcpName;
        if (tcpName == u"ROE") record.Name = u"Roe Richard";
        return PlayerInfoResult::Ok;
      };
      run.controller->OnStandingsDoubleClick(row);
    }
    run.Feed("$BibCurrent:17;$R1SpeedCurrent:92.5;$R1DistanceCurrent:131.5;");
    run.Feed("$ClearList;$Rank:1;$Name:DOE JOHN;$Points:130.5;$Rank:2;$Na");
    run.Feed("me:ROE;$Points:120.0;$BibCurrent:5;$R1SpeedCur");
    run.view.run2 = true;
    run.controller->OnRun2Clicked();
  }

  TempDir dir;
};

}  // namespace kv::test
