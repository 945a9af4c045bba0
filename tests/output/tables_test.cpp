/*
 * Saves start and result tables into a temporary folder and reads the files back. One save writes
 * six files, the full table and five pages of ten rows, first under the names tmp0.csv to tmp5.csv
 * and then under names such as Result2.csv and Result2p1.csv. The parameterized cases check who is
 * selected and in which order; the single tests check exact bytes, the page count and what remains
 * on disk after a failure. The fixture shares the state, the target path and the fake window,
 * whose run2 flag picks the run.
 */
#include "output/tables.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/fake_view.h"
#include "support/player.h"
#include "ui/core/save_buttons.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"
#include "text/utf.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using test::FakeView;
using test::Player;
using test::ReadBytes;
using test::TempDir;
using test::Utf16LeFile;
using test::WriteBytes;

// Has no line end, because TableLines strips it; the byte comparison adds its own.
const std::string kHeader =
    "Pos,Rank,BIP,Name,Region,Flag,Speed,Distance,Score1,Score2,Score,Referee1,Referee2,Referee3,Referee4,Referee5";

// Filled by position, with trailing members left at their defaults: {5, 2, 1} is bib 5 in race 2
// at start position 1, without a rank in either run.
struct Jumper {
  int bip;
  int race = 1;
  int pos = 0;
  int rank1 = 0;
  int rank2 = 0;
};

// A file as UTF-8 lines, after checking the frame every table shares: the
// mark FF FE, UTF-16LE, every line (the last one too) ended by CR LF.
std::vector<std::string> TableLines(const fs::path& path) {
  // Expectations do not stop the function, so the code below must also cope with a file that is
  // too short or has an odd length.
  const std::string bytes = ReadBytes(path);
  EXPECT_GE(bytes.size(), 2u) << path;
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE") << path;
  EXPECT_EQ(bytes.size() % 2, 0u) << path;
  std::u16string text;
  // Starts behind the mark; the i + 1 bound keeps a stray last byte from being paired with one
  // past the end.
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
    // Without the casts a byte above 7F could be sign-extended and spoil the other half of the
    // unit.
    text.push_back(
        static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find(u"\r\n", start);
    EXPECT_NE(end, std::u16string::npos) << path << ": last line without CR LF";
    // Needed to end the loop: npos + 2 wraps around to 1, and the search would start over from
    // there forever.
    if (end == std::u16string::npos) break;
    lines.push_back(Utf16ToUtf8(text.substr(start, end - start)));
    start = end + 2;
  }
  return lines;
}

// "Pos,Rank,BIP" of a data line.
std::string Lead(const std::string& line) {
  // "1,0,31,N31" gives "1,0,31". For an empty line the searches return npos, npos + 1 wraps to 0,
  // and substr returns the empty line unchanged.
  const size_t second = line.find(',', line.find(',') + 1);
  return line.substr(0, line.find(',', second + 1));
}

class TablesTest : public ::testing::Test {
 protected:
  TablesTest() {
    state.Races = {{1, false, u"Men"}, {2, true, u"Women"}};
    // Only the folder of this path matters to a save; the selection test also checks that no file
    // of this name appears.
    resultPath = dir.u16("anything.csv");
  }
  // Appends to the players, so repeated calls build up one list. The name is derived from the bib,
  // for example N17.
  void Add(const std::vector<Jumper>& jumpers) {
    for (const Jumper& j : jumpers) {
      const std::u16string name = u"N" + AsciiToUtf16(std::to_string(j.bip));
      state.Players.push_back(Player().Bib(j.bip).Race(j.race).Pos(j.pos).Rank(0, j.rank1).Rank(1, j.rank2).Name(name));
    }
  }
  fs::path File(const std::string& name) const { return dir.path() / name; }

  TempDir dir;
  CompetitionState state;
  std::u16string resultPath;
  FakeView window;
};

enum class Request { Start, Result };

struct TableCase {
  const char* name;
  Request request;
  bool run2;
  // Called inside the test, so the larger lists are built by loops when the case runs.
  std::function<std::vector<Jumper>()> jumpers;
  std::vector<int> expectedBips;  // the whole selection, in table order
  // The values of the Rank column, parallel to expectedBips; start tables expect 0 here.
  std::vector<int> expectedRanks;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const TableCase& c, std::ostream* os) { *os << c.name; }

std::vector<TableCase> TableCases() {
  return {
      {"EmptyRaceStart",
       Request::Start,
       false,
       [] {
         return std::vector<Jumper>{{5, 2, 1}, {6, 2, 2}};
       },
       {},
       {}},
      {"EmptyRaceResult",
       Request::Result,
       false,
       [] {
         return std::vector<Jumper>{{5, 2, 1, 1}};
       },
       {},
       {}},
      {"TwentyThreeRanked", Request::Result, false,
       [] {
         std::vector<Jumper> js;
         // Ranks run against the list order: bib 100 has rank 23 and bib 122 has rank 1. The table
         // must therefore begin with 122, and its 23 rows leave three on the third page.
         for (int i = 0; i < 23; ++i) js.push_back({100 + i, 1, i + 1, 23 - i});
         js.push_back({99, 1, 24, 0});  // not ranked yet
         return js;
       },
       [] {
         std::vector<int> b;
         for (int i = 22; i >= 0; --i) b.push_back(100 + i);
         return b;
       }(),
       [] {
         std::vector<int> r;
         for (int i = 1; i <= 23; ++i) r.push_back(i);
         return r;
       }()},
      {"SixtyCompetitors", Request::Start, false,
       [] {
         std::vector<Jumper> js;
         // Added from position 60 down to 1, so list order would be wrong. Rows 51 to 60 fit on
         // none of the five pages and appear in the full table only.
         for (int i = 60; i >= 1; --i) js.push_back({i, 1, i});
         return js;
       },
       [] {
         std::vector<int> b;
         for (int i = 1; i <= 60; ++i) b.push_back(i);
         return b;
       }(),
       std::vector<int>(60, 0)},
      {"GapsInStartPositions",
       Request::Start,
       false,
       [] {
         // The Pos column is a running row number, not the start position: bib 30 starts at
         // position 5 but stands in row 3.
         return std::vector<Jumper>{{30, 1, 5}, {31, 1, 1}, {32, 1, 2}};
       },
       {31, 32, 30},
       {0, 0, 0}},
      {"Run2StartLastRankedFirst",
       Request::Start,
       true,
       [] {
         // The second run starts in reverse order of the first run's ranks, 3, 2, 1. Bib 2 has no
         // rank and is left out, and the Rank column shows the second run's rank, which is still
         // 0.
         return std::vector<Jumper>{{1, 1, 1, 2}, {2, 1, 2, 0}, {3, 1, 3, 3}, {4, 1, 4, 1}, {5, 2, 5, 9}};
       },
       {3, 1, 4},
       {0, 0, 0}},
      {"OtherRacesNeverShown",
       Request::Result,
       false,
       [] {
         return std::vector<Jumper>{{1, 2, 1, 1}, {2, 1, 2, 2}, {3, 2, 3, 2}, {4, 1, 4, 1}, {5, 3, 5, 3}};
       },
       {4, 2},
       {1, 2}},
      {"ResultRun2ByRun2Rank",
       Request::Result,
       true,
       [] {
         // Bib 2 is ranked in the first run but not in the second, so it is missing from the
         // second run's results.
         return std::vector<Jumper>{{1, 1, 1, 1, 3}, {2, 1, 2, 2, 0}, {3, 1, 3, 3, 1}, {4, 1, 4, 4, 2}};
       },
       {3, 4, 1},
       {1, 2, 3}},
      {"NegativeRankIsUnranked",
       Request::Result,
       false,
       [] {
         return std::vector<Jumper>{{1, 1, 1, -1}, {2, 1, 2, 1}};
       },
       {2},
       {1}},
  };
}

class TableSelectionTest : public TablesTest, public ::testing::WithParamInterface<TableCase> {};

TEST_P(TableSelectionTest, WritesTheSelectionAndFivePages) {
  const TableCase& c = GetParam();
  Add(c.jumpers());
  window.run2 = c.run2;
  // A value no save produces, so that an untouched page count can be told from one that was set.
  window.pageCount = -1;
  std::u16string error;
  const bool ok =
      c.request == Request::Start ? SaveStartTables(state, resultPath, window, error) : SaveResultTables(state, resultPath, window, error);
  ASSERT_TRUE(ok) << Utf16ToUtf8(error);

  const std::string word = std::string(c.request == Request::Start ? "Start" : "Result") + (c.run2 ? "2" : "1");
  const size_t n = c.expectedBips.size();
  std::vector<std::string> rows;
  for (size_t i = 0; i < n; ++i) {
    // Pos counts from 1 in table order, whatever start positions the jumpers were given.
    rows.push_back(std::to_string(i + 1) + "," + std::to_string(c.expectedRanks[i]) + "," +
                   std::to_string(c.expectedBips[i]));
  }

  const std::vector<std::string> full = TableLines(File(word + ".csv"));
  ASSERT_EQ(full.size(), n + 1);
  EXPECT_EQ(full[0], kHeader);
  for (size_t i = 0; i < n; ++i) EXPECT_EQ(Lead(full[i + 1]), rows[i]) << "row " << i + 1;

  // Five pages are written whatever the selection size; one without competitors still has its
  // header and ten empty lines.
  for (size_t k = 1; k <= 5; ++k) {
    const std::vector<std::string> page = TableLines(File(word + "p" + std::to_string(k) + ".csv"));
    ASSERT_EQ(page.size(), 11u) << "page " << k;
    EXPECT_EQ(page[0], kHeader);
    for (size_t line = 0; line < 10; ++line) {
      // Index into the whole selection: line index 2 of page 3 is 2 * 10 + 2 = 22, the last of 23
      // rows.
      const size_t i = (k - 1) * 10 + line;
      if (i < n) {
        EXPECT_EQ(Lead(page[line + 1]), rows[i]) << "page " << k << " line " << line + 1;
      } else {
        EXPECT_EQ(page[line + 1], "") << "page " << k << " line " << line + 1;
      }
    }
  }

  // Rounds up to full pages: 23 rows give 32 / 10 = 3, and an empty selection gives 0. Start
  // tables leave the count alone.
  const int expectedPages = c.request == Request::Result ? static_cast<int>((n + 9) / 10) : -1;
  EXPECT_EQ(window.pageCount, expectedPages);
  for (int k = 0; k <= 5; ++k) EXPECT_FALSE(fs::exists(File("tmp" + std::to_string(k) + ".csv")));
  EXPECT_FALSE(fs::exists(File("anything.csv")));
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, TableSelectionTest, ::testing::ValuesIn(TableCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TablesTest, PageCountIsNotCappedAtFivePages) {
  // 51 ranked jumpers give (51 + 9) / 10 = 6 pages in the window, although the files stop at page
  // 5 with row 50.
  for (int i = 1; i <= 51; ++i) Add({{i, 1, i, i}});
  std::u16string error;
  ASSERT_TRUE(SaveResultTables(state, resultPath, window, error));
  EXPECT_EQ(window.pageCount, 6);
  EXPECT_EQ(TableLines(File("Result1.csv")).size(), 52u);
  EXPECT_EQ(Lead(TableLines(File("Result1p5.csv")).back()), "50,50,50");
}

TEST_F(TablesTest, ResultFilesMatchByteForByte) {
  // The first run's speed 90.0 and marks of 1.0 must not show up, because speed, distance and
  // referees come from the selected second run.
  const PlayerRecord leader = Player()
                                  .Bib(17)
                                  .Race(1)
                                  .Name(u"Jumper One")
                                  .Region(u"RGN")
                                  .Flag(u"FLG")
                                  .Speed(0, u"90.0")
                                  .Jump(1, u"91.2", u"131.5", u"-1.2")  // no Wind column in the tables
                                  .Result(0, 2, 1234)
                                  .Result(1, 1, 2500)
                                  .Judges(0, {u"1.0", u"1.0", u"1.0", u"1.0", u"1.0"})
                                  .Judges(1, {u"18.5", u"19.0", u"18.5", u"18.0", u"19.0"});
  const PlayerRecord second = Player()
                                  .Bib(9)
                                  .Race(1)
                                  .Name(u"\u017Dan \u0106oli\u0107, Jr")  // non-ASCII, and a comma written unquoted
                                  .Region(u"SLO")
                                  .Flag(u"slo.png")
                                  .Rank(0, 1)
                                  .Rank(1, 2)
                                  .Points(0, 1300);
  // The leader stands last in the list, so the first row is right only if the table is sorted by
  // the second run's rank.
  state.Players = {second, leader};
  window.run2 = true;

  std::u16string error;
  ASSERT_TRUE(SaveResultTables(state, resultPath, window, error)) << Utf16ToUtf8(error);

  // Points hold a running total: Score2 is 250.0 - 123.4 = 126.6. The second jumper has no total
  // after run two yet, so Score2 is 0.0 and Score stays at the first run's 130.0.
  const std::string rows = kHeader +
                           "\n"
                           "1,1,17,Jumper One,RGN,FLG,91.2,131.5,123.4,126.6,250.0,18.5,19.0,18.5,18.0,19.0\n"
                           "2,2,9,\u017Dan \u0106oli\u0107, Jr,SLO,slo.png,,,130.0,0.0,130.0,,,,,\n";
  EXPECT_EQ(ReadBytes(File("Result2.csv")), Utf16LeFile(rows));
  // Two data rows and eight empty lines make up the ten lines of a page.
  EXPECT_EQ(ReadBytes(File("Result2p1.csv")), Utf16LeFile(rows + std::string(8, '\n')));
  // The first line break ends the header, the other ten are the empty lines.
  EXPECT_EQ(ReadBytes(File("Result2p2.csv")), Utf16LeFile(kHeader + std::string(11, '\n')));
  EXPECT_EQ(window.pageCount, 1);
}

TEST_F(TablesTest, SavingLeavesTheOtherWordAndRunAlone) {
  Add({{1, 1, 1, 1}});
  // Files of the other table and of the other run, which this save must leave as they are.
  WriteBytes(File("Start1.csv"), "old start");
  WriteBytes(File("Result2.csv"), "old result 2");
  std::u16string error;
  ASSERT_TRUE(SaveResultTables(state, resultPath, window, error));
  EXPECT_EQ(ReadBytes(File("Start1.csv")), "old start");
  EXPECT_EQ(ReadBytes(File("Result2.csv")), "old result 2");
  EXPECT_EQ(TableLines(File("Result1.csv")).size(), 2u);
}

TEST_F(TablesTest, MissingFolderFailsAtTheFirstTemporaryFile) {
  Add({{1, 1, 1, 1}, {2, 1, 2, 2}});
  // The folder "missing" is not created here, so opening the first temporary file fails with error
  // 2, no such file or directory.
  resultPath = dir.u16("missing/Result.csv");
  window.pageCount = -1;
  SaveResultClicked(state, resultPath, window);

  ASSERT_EQ(window.messages.size(), 1u);
  EXPECT_EQ(window.messages[0].text, u"Can't create file '" + dir.u16("missing/tmp0.csv") + u"'\r\nError = 2.");
  EXPECT_EQ(window.messages[0].caption, u"Save Result Tables");
  EXPECT_EQ(window.messages[0].icon, MessageIcon::Error);
  EXPECT_EQ(window.pageCount, 1);  // shown before anything is written
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// Seeds the six final files of Start1 with old content.
void SeedOldFiles(const TempDir& dir, const std::string& word) {
  WriteBytes(dir.path() / (word + ".csv"), "old " + word);
  for (int k = 1; k <= 5; ++k) {
    WriteBytes(dir.path() / (word + "p" + std::to_string(k) + ".csv"), "old page " + std::to_string(k));
  }
}

// Counterpart of SeedOldFiles: passes only if the full table and the five pages still hold the
// seeded bytes.
void ExpectOldFiles(const TempDir& dir, const std::string& word) {
  EXPECT_EQ(ReadBytes(dir.path() / (word + ".csv")), "old " + word);
  for (int k = 1; k <= 5; ++k) {
    EXPECT_EQ(ReadBytes(dir.path() / (word + "p" + std::to_string(k) + ".csv")), "old page " + std::to_string(k));
  }
}

TEST_F(TablesTest, UncreatableFourthPageReplacesNothing) {
  // Twelve rows put two on the second page, which lets the check of tmp2.csv below find bib 12 in
  // its second data line.
  for (int i = 1; i <= 12; ++i) Add({{i, 1, i}});
  SeedOldFiles(dir, "Start1");
  // A folder in the way cannot be opened for writing, even by root.
  fs::create_directory(File("tmp4.csv"));

  SaveStartClicked(state, resultPath, window);

  ASSERT_EQ(window.messages.size(), 1u);
  // Error 21 is EISDIR, the result of opening a folder for writing.
  EXPECT_EQ(window.messages[0].text, u"Can't create file '" + dir.u16("tmp4.csv") + u"'\r\nError = 21.");
  EXPECT_EQ(window.messages[0].caption, u"Save Start Tables");
  // Final names are touched only after the six temporary files have been written, so a failure at
  // the fifth one leaves the old tables complete.
  ExpectOldFiles(dir, "Start1");
  // The temporary files finished before the failure stay behind: tmp0 is the full table with
  // header and 12 rows, tmp1 to tmp3 are pages.
  EXPECT_EQ(TableLines(File("tmp0.csv")).size(), 13u);
  EXPECT_EQ(Lead(TableLines(File("tmp2.csv"))[2]), "12,0,12");
  EXPECT_EQ(TableLines(File("tmp3.csv")).size(), 11u);
  // The save stops at the first file it cannot create, so the last page is not attempted.
  EXPECT_FALSE(fs::exists(File("tmp5.csv")));
}

TEST_F(TablesTest, FailedWriteIsAFailedRequestAndReplacesNothing) {
  for (int i = 1; i <= 12; ++i) Add({{i, 1, i, i}});
  SeedOldFiles(dir, "Result1");

  // Mark, header and line end already take 2 + 2 * 111 = 224 bytes, so the limit is hit among the
  // data rows of the first file. The outcome is handed back as a string and checked outside.
  const auto shown = test::RunWithFileSizeLimit(300, [&] {
    SaveResultClicked(state, resultPath, window);
    return window.messages.size() == 1 ? Utf16ToUtf8(window.messages[0].caption + u"|" + window.messages[0].text)
                                       : std::string("no message");
  });

  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(*shown, Utf16ToUtf8(u"Save Result Tables|Can't write file '" + dir.u16("tmp0.csv") + u"'\r\nError = 27."));
  ExpectOldFiles(dir, "Result1");
  // A temporary file whose write failed is removed, unlike the finished ones left behind when a
  // later file cannot be created.
  EXPECT_FALSE(fs::exists(File("tmp0.csv")));
}

TEST_F(TablesTest, PageThatCannotBeReplacedFailsTheRequest) {
  for (int i = 1; i <= 12; ++i) Add({{i, 1, i}});
  SeedOldFiles(dir, "Start1");
  fs::remove(File("Start1p2.csv"));
  // The entry inside keeps the folder from being empty, and a file cannot be renamed over a
  // folder.
  fs::create_directories(File("Start1p2.csv") / "held");

  SaveStartClicked(state, resultPath, window);

  ASSERT_EQ(window.messages.size(), 1u);
  // The message names the final file, since writing the temporary one succeeded and the
  // replacement failed.
  EXPECT_EQ(window.messages[0].text, u"Can't write file '" + dir.u16("Start1p2.csv") + u"'\r\nError = 21.");
  EXPECT_EQ(window.messages[0].caption, u"Save Start Tables");
  // The pages that could be replaced carry the new content; nothing is left
  // under a temporary name.
  EXPECT_EQ(TableLines(File("Start1.csv")).size(), 13u);
  EXPECT_EQ(Lead(TableLines(File("Start1p1.csv"))[1]), "1,0,1");
  // Pages after the failed one are still replaced, so the request fails with a mix of new pages
  // and one that stayed as it was.
  EXPECT_EQ(TableLines(File("Start1p5.csv")).size(), 11u);
  EXPECT_TRUE(fs::is_directory(File("Start1p2.csv") / "held"));
  for (int k = 0; k <= 5; ++k) EXPECT_FALSE(fs::exists(File("tmp" + std::to_string(k) + ".csv"))) << k;
}

TEST_F(TablesTest, PlantedLinksAtTemporaryNamesAreNeverWrittenThrough) {
  Add({{1, 1, 1, 1}});
  for (int k = 0; k <= 5; ++k) {
    const std::string victim = "victim" + std::to_string(k);
    WriteBytes(File(victim), victim);
    // Opening such a name in the ordinary way would follow the link and overwrite the victim file.
    fs::create_symlink(File(victim), File("tmp" + std::to_string(k) + ".csv"));
  }
  std::u16string error;
  ASSERT_TRUE(SaveResultTables(state, resultPath, window, error)) << Utf16ToUtf8(error);
  for (int k = 0; k <= 5; ++k) {
    const std::string victim = "victim" + std::to_string(k);
    EXPECT_EQ(ReadBytes(File(victim)), victim);
  }
  // Renaming a link moves the link itself, so a link left at the temporary name would have ended
  // up here.
  EXPECT_FALSE(fs::is_symlink(File("Result1.csv")));
  EXPECT_FALSE(fs::is_symlink(File("Result1p5.csv")));
  EXPECT_EQ(TableLines(File("Result1.csv")).size(), 2u);
}

}  // namespace
}  // namespace kv
