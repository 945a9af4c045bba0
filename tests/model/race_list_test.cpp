/*
 * Feeds files of known bytes to the race list loader and checks its three results together: the
 * return value, the races put in the state and the items shown in the window. The table of cases
 * covers encodings, field rules and line splitting; separate tests cover files that cannot be
 * read, the sample file and the default path. Each load starts from a fresh state and window, so
 * nothing carries over between cases.
 */
#include "model/race_list.h"
#include "ui/core/race_selector.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/fake_view.h"
#include "support/temp_dir.h"

namespace kv {
namespace {

using namespace std::string_literals;
using test::FakeView;
using test::TempDir;
using test::Utf16LeFile;

// Cuts off the two mark bytes FF FE and leaves the UTF-16LE text as it is.
std::string Utf16LeWithoutMark(const std::string& utf8Text) { return Utf16LeFile(utf8Text).substr(2); }

struct RaceFileCase {
  const char* name;
  std::string bytes;
  std::vector<RaceInfo> races;
  std::vector<std::u16string> items;
};

// A race needs three fields that are each ended by a separator, so "2,1,Ladies HS98" at the end of
// a file is dropped. Numbers read leniently: "RaceIndex" gives 0, "yes" gives false and 2 gives
// true.
std::vector<RaceFileCase> RaceFileCases() {
  // The prefix "9,0,Head," has 9 characters, so the filler brings the first piece to exactly 4095.
  // The rest, "8,1,Tail", is then read as a line of its own and gives a second race.
  const std::string longLine = "9,0,Head," + std::string(4095 - 9, 'x') + "8,1,Tail\n";
  return {
      {"two races", Utf16LeFile("1,0,Men HS140\n2,1,Ladies HS98\n"),
       {{1, false, u"Men HS140"}, {2, true, u"Ladies HS98"}},
       {u"1:Men HS140", u"2:Ladies HS98"}},
      {"no mark is UTF-16LE", Utf16LeWithoutMark("1,0,Men HS140\n"), {{1, false, u"Men HS140"}}, {u"1:Men HS140"}},
      {"last line without a line break", Utf16LeFile("1,0,Men HS140\n2,1,Ladies HS98"),
       {{1, false, u"Men HS140"}},
       {u"1:Men HS140"}},
      {"header line is a race", Utf16LeFile("RaceIndex,Woman,RaceName\n1,0,Men\n"),
       {{0, false, u"RaceName"}, {1, false, u"Men"}},
       {u"0:RaceName", u"1:Men"}},
      {"extra columns", Utf16LeFile("3,1,Team,extra\n"), {{3, true, u"Team"}}, {u"3:Team"}},
      {"empty name", Utf16LeFile("4,0,\n"), {{4, false, u""}}, {u"4:"}},
      {"blanks around numbers", Utf16LeFile(" 5 ,yes,Name\n"), {{5, false, u"Name"}}, {u"5:Name"}},
      {"name kept as it stands", Utf16LeFile("6,2, \"Big\" Hill \n"), {{6, true, u" \"Big\" Hill "}},
       {u"6: \"Big\" Hill "}},
      {"same index twice", Utf16LeFile("1,0,A\n1,0,B\n"), {{1, false, u"A"}, {1, false, u"B"}}, {u"1:A", u"1:B"}},
      {"short and empty lines add nothing", Utf16LeFile("\n1,0\n,\n7,0,Seven\n"), {{7, false, u"Seven"}},
       {u"7:Seven"}},
      {"lone CRs separate like commas", Utf16LeFile("6\r1\rCR\r"), {{6, true, u"CR"}}, {u"6:CR"}},
      {"a NUL ends the line", Utf16LeFile("1,0,A\0B,\n2,0,C\n"s), {{2, false, u"C"}}, {u"2:C"}},
      {"UTF-8 with mark", "\xEF\xBB\xBF" "1,0,M\xC3\xA4nner\r\n", {{1, false, u"M\u00e4nner"}}, {u"1:M\u00e4nner"}},
      {"UTF-8 without mark", "1,0,Men HS140\r\n2,1,Ladies HS98\r\n", {}, {}},
      {"UTF-16BE cannot be read", "\xFE\xFF" + std::string("\0" "1\0,\0" "0\0,\0A\0\r\0\n", 14), {}, {}},
      {"empty file", "", {}, {}},
      {"over-long line comes in pieces", Utf16LeFile(longLine), {{9, false, u"Head"}, {8, true, u"Tail"}},
       {u"9:Head", u"8:Tail"}},
  };
}

TEST(LoadRaceList, ReadsEveryLineWithThreeTerminatedFields) {
  for (const RaceFileCase& c : RaceFileCases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    test::WriteBytes(dir.path() / "race.csv", c.bytes);
    CompetitionState state;
    FakeView window;

    // Success means at least one race was found; a readable file without races returns false too.
    EXPECT_EQ(LoadRaceList(state, window, dir.u16("race.csv")), !c.races.empty());
    EXPECT_EQ(state.Races, c.races);
    EXPECT_EQ(window.raceItems, c.items);
  }
}

TEST(LoadRaceList, UnreadableFileGivesNoRace) {
  TempDir dir;
  // 200 MB on paper (sparse), refused before it is read.
  test::WriteBytes(dir.path() / "huge.csv", Utf16LeFile("1,0,Men HS140\n"));
  // The file still begins with a valid race line, so a loader that read it would find a race and
  // fail the checks below.
  std::filesystem::resize_file(dir.path() / "huge.csv", 200u << 20);
  // The first path was not created in this folder, so it stands for a missing file.
  for (const std::u16string& path : {dir.u16("race.csv"), dir.u16("huge.csv"), std::u16string(u"/proc/self/mem")}) {
    CompetitionState state;
    FakeView window;
    EXPECT_FALSE(LoadRaceList(state, window, path)) << Utf16ToUtf8(path);
    EXPECT_TRUE(state.Races.empty());
    EXPECT_TRUE(window.raceItems.empty());
  }
}

TEST(LoadRaceList, ReadsTheSampleFile) {
  CompetitionState state;
  FakeView window;
  // The literal joins with the KV_SOURCE_DIR macro at compile time, so the sample is found
  // whatever the current directory is.
  ASSERT_TRUE(LoadRaceList(state, window, Utf8ToUtf16(KV_SOURCE_DIR "/samples/race.csv")));
  EXPECT_EQ(window.raceItems, (std::vector<std::u16string>{u"1:Men HS140", u"2:Ladies HS98"}));
}

TEST(DefaultRaceListPath, IsBesideTheExecutable) {
  // The link leads to the running test program, which makes the expected folder independent of the
  // current directory.
  const auto exe = std::filesystem::read_symlink("/proc/self/exe");
  EXPECT_EQ(DefaultRaceListPath(), Utf8ToUtf16((exe.parent_path() / "race.csv").string()));
}

}  // namespace
}  // namespace kv
