/*
 * Feeds ImportPlayers small CSV files and checks the competitor list, the error text and the
 * number of refreshes. A table of cases covers the parsing: each file is imported over a list with
 * one placeholder record and the result compared with the expected rows, in order. The fixture
 * tests then cover the rest of the state: a refused file leaves the list and the pointers into it
 * alone, while a completed import replaces the list, clears Current and refreshes once. A header
 * without rows is accepted too, after a question if the caller supplies one.
 */
#include "files/player_import.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/player.h"
#include "support/temp_dir.h"
#include "text/utf.h"

namespace kv {
namespace {

using test::Player;
using test::TempDir;
using test::WriteBytes;

const std::string kHeader = "Pos;Number;Name;Region;Flag;Race;Woman\n";

// Filled by position with the bib first, while a row under kHeader has Pos first: "1;17;..." in a
// file is {17, 1, ...} here.
struct Imported {
  int bip;
  int pos;
  std::u16string name;
  std::u16string region = u"RGN";
  std::u16string flag = u"FLG";
  int race = 1;
  int woman = 0;
};

// What an import gives: the start data, and nothing of any result.
PlayerRecord Expected(const Imported& i) {
  return Player().Bib(i.bip).Pos(i.pos).Name(i.name).Region(i.region).Flag(i.flag).Race(i.race).Woman(i.woman);
}

std::string Repeat(char c, size_t n) { return std::string(n, c); }

// No expected competitor means the file is refused: a file with content
// that yields none must not empty the list.
struct ImportCase {
  // Also becomes the end of the test's name, so GoogleTest needs it to be unique and free of
  // blanks and punctuation.
  const char* name;
  std::string bytes;
  std::vector<Imported> expected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ImportCase& c, std::ostream* os) { *os << c.name; }

// Fields split at semicolon, comma, tab and carriage return, even inside quotes, and each needs a
// separator or line break after it to count. In QuotedCommaSplits the name is therefore cut at the
// comma: Region gets the rest, Flag gets RGN, Race reads FLG as 0, Woman reads 2 as 1, and the
// last 1 is left over. In LastLineWithoutBreakLosesLastField the final 0 has no end, so the row
// has six values and is skipped; with an unnamed last column only that column's value is lost.
std::vector<ImportCase> ImportCases() {
  const std::vector<Imported> one = {{17, 1, u"Jumper One", u"RGN", u"FLG", 2, 1}};
  // Rows with too few values are skipped, yet empty values count: ";;;;;;" with its line break is
  // seven empty fields and gives a record of zeros and empty texts. An eighth field does no harm.
  // Numbers may have a leading blank or sign, and text after the digits is ignored: " 7" gives 7,
  // "12abc" 12 and "x" 0. Woman is 1 for 1, 2 and -1 alike. A NUL byte ends the line's text, which
  // leaves the field before it without an end, so that row is skipped too.
  return {
      {"SemicolonsAndLineBreaks", kHeader + "1;17;Jumper One;RGN;FLG;2;1\n", one},
      {"CrLfLineEnds", "Pos;Number;Name;Region;Flag;Race;Woman\r\n1;17;Jumper One;RGN;FLG;2;1\r\n", one},
      {"ExtraColumnsBetween",
       "Club,Pos,Number,Year,Name,Region,Flag,Race,Woman,Note\n"
       "SC,1,17,1999,Jumper One,RGN,FLG,2,1,x\n",
       one},
      {"MixedSeparators", "Woman\tRace,Flag;Region\tName,Number;Pos\n1\t2,FLG;RGN\tJumper One,17;1\n", one},
      {"QuotedHeaderNames", "Pos;\"Number\";'Name';Region;Flag;Race;Woman\n1;17;Jumper One;RGN;FLG;2;1\n", one},
      {"HeaderNamesWithPrefix", "Pos;1:Number;List:Name;Region;Flag;Race;Woman\n1;17;Jumper One;RGN;FLG;2;1\n", one},
      {"LowercaseHeaderMatchesNothing", "Pos;number;Name;Region;Flag;Race;Woman\n1;17;Jumper One;RGN;FLG;2;1\n", {}},
      {"HeaderNameWithBlankMatchesNothing",
       "Pos;Number ;Name;Region;Flag;Race;Woman\n1;17;Jumper One;RGN;FLG;2;1\n",
       {}},
      {"Utf8MarkHidesFirstColumn", "\xEF\xBB\xBF" + kHeader + "1;17;Jumper One;RGN;FLG;2;1\n", {}},
      {"Utf8MarkOnAnUnusedColumn", "\xEF\xBB\xBFId;" + kHeader + "9;1;17;Jumper One;RGN;FLG;2;1\n", one},
      {"QuotedValues", kHeader + "1;17;\"Jumper One\";'RGN';\"FLG\";2;1\n", one},
      // The quote does not protect the comma: every later column shifts.
      {"QuotedCommaSplits",
       kHeader + "1;17;\"One, Jumper\";RGN;FLG;2;1\n",
       {{17, 1, u"One", u" Jumper\"", u"RGN", 0, 1}}},
      {"TextAfterClosingQuoteDropped",
       kHeader + "1;17;\"Jumper\" One;'O'Brien;FLG;2;1\n",
       {{17, 1, u"Jumper", u"O", u"FLG", 2, 1}}},
      {"DoubledQuoteIsNoEscape",
       kHeader + "1;17;\"Say \"\"Hi\"\"\";RGN;FLG;2;1\n",
       {{17, 1, u"Say ", u"RGN", u"FLG", 2, 1}}},
      {"EmptyQuotedValue", kHeader + "1;17;\"\";'';FLG;2;1\n", {{17, 1, u"", u"", u"FLG", 2, 1}}},
      {"LastLineWithoutBreakLosesLastField", kHeader + "1;17;Jumper One;RGN;FLG;2;1\n2;18;Jumper Two;RGN;FLG;2;0", one},
      {"LastLineWithoutBreakUnnamedLastField",
       "Pos;Number;Name;Region;Flag;Race;Woman;Club\n1;17;Jumper One;RGN;FLG;2;1;SC", one},
      {"TwentyFifthHeaderFieldIsNeverFound",
       [] {
         // Only the first 24 header fields are looked at. Eighteen fillers and the seven of
         // kHeader make 25, so Woman is the one left out and the file is refused.
         std::string header;
         for (int i = 0; i < 18; ++i) header += "C" + std::to_string(i) + ";";
         std::string row;
         for (int i = 0; i < 18; ++i) row += "x;";
         return header + kHeader + row + "1;17;Jumper One;RGN;FLG;2;1\n";
       }(),
       {}},
      {"TwentyFourthHeaderFieldIsFound",
       [] {
         std::string header;
         for (int i = 0; i < 17; ++i) header += "C" + std::to_string(i) + ";";
         std::string row;
         for (int i = 0; i < 17; ++i) row += "x;";
         return header + kHeader + row + "1;17;Jumper One;RGN;FLG;2;1\n";
       }(),
       one},
      {"WomanValues",
       kHeader + "1;1;A;R;F;1;1\n2;2;B;R;F;1;2\n3;3;C;R;F;1;-1\n4;4;D;R;F;1;0\n5;5;E;R;F;1;\n6;6;F;R;F;1;yes\n",
       {{1, 1, u"A", u"R", u"F", 1, 1},
        {2, 2, u"B", u"R", u"F", 1, 1},
        {3, 3, u"C", u"R", u"F", 1, 1},
        {4, 4, u"D", u"R", u"F", 1, 0},
        {5, 5, u"E", u"R", u"F", 1, 0},
        {6, 6, u"F", u"R", u"F", 1, 0}}},
      {"NumbersByAtolRules",
       kHeader + " 7;12abc;A;R;F;+3;0\n;x;B;R;F;-2;0\n",
       {{12, 7, u"A", u"R", u"F", 3, 0}, {0, 0, u"B", u"R", u"F", -2, 0}}},
      {"BlankAndShortRowsSkippedEmptyValuesKept",
       kHeader + "\n\r\n1;2;3\n1;17;Jumper One;RGN;FLG;2;1\n;;;;;;\n;;;;;;;\n",
       {{17, 1, u"Jumper One", u"RGN", u"FLG", 2, 1}, {0, 0, u"", u"", u"", 0, 0}, {0, 0, u"", u"", u"", 0, 0}}},
      {"RowOrderIsFileOrder",
       kHeader + "3;30;C;R;F;1;0\n1;10;A;R;F;1;0\n2;20;B;R;F;1;0\n",
       {{30, 3, u"C", u"R", u"F", 1, 0}, {10, 1, u"A", u"R", u"F", 1, 0}, {20, 2, u"B", u"R", u"F", 1, 0}}},
      // The later of two same-named columns wins and both count toward seven.
      {"RepeatedColumnReplacesMissingOne",
       "Pos;Number;Name;Region;Flag;Race;Name\n1;17;First;RGN;FLG;2;Second\n",
       {{17, 1, u"Second", u"RGN", u"FLG", 2, 0}}},
      {"RepeatedColumnMakesEightFields", "Pos;Number;Name;Region;Flag;Race;Woman;Name\n1;17;A;RGN;FLG;2;1;B\n", {}},
      {"NulEndsTheLineText",
       kHeader + std::string("1;17;Jumper One;RGN;FLG;2;1\0;\n", 30) + "2;18;B;R;F;1;0\n",
       {{18, 2, u"B", u"R", u"F", 1, 0}}},
      {"CrInsideLineEndsField", kHeader + "1;17;Jumper\rOne;RGN;FLG;2;1\n", {{17, 1, u"Jumper", u"One", u"RGN", 0, 1}}},
      // A line longer than one 4,095-byte read is dropped whole: its pieces
      // would each import as a row.
      {"OverLongLineDroppedWhole",
       "Pos;Number;Name;Region;Flag;Race;Woman;Pad\n" +
           [] {
             const std::string first = "1;17;One;R;F;1;0;";
             // Fills the 17 bytes of the first row up to exactly 4,095, so a reader that took each
             // piece for a line would import both One and Two from this single line.
             return first + Repeat('x', 4095 - first.size()) + "2;18;Two;R;F;1;0;\n";
           }() + "3;19;Three;R;F;1;0;\n",
       {{19, 3, u"Three", u"R", u"F", 1, 0}}},
      {"LongestLineThatFitsIsKept",
       kHeader + [] {
         const std::string row = "1;17;One;R;F;1;0;";
         // 4,094 bytes and the line break make 4,095, just one read. The run of x is an eighth
         // field, which kHeader does not name and the import ignores.
         return row + Repeat('x', 4094 - row.size()) + "\n";
       }(),
       {{17, 1, u"One", u"R", u"F", 1, 0}}},
      // The pieces of a very wide header would otherwise import as rows.
      {"OverLongHeaderIsNoHeader",
       [] {
         std::string header = "Pos;Number;Name;Region;Flag;Race;Woman";
         // Makes the header about 10,900 bytes long. The seven wanted names stand in its first
         // seven fields, so its length is the only reason to refuse it.
         for (int i = 7; i < 2000; ++i) header += ";C" + std::to_string(i);
         return header + "\n1;17;One;R;F;1;0;\n";
       }(),
       {}},
      {"Windows1252Name",
       kHeader + "1;17;Jos\xE9 \x8A\x9A;RGN;FLG;2;1\n",
       {{17, 1, u"Jos\u00E9 \u0160\u0161", u"RGN", u"FLG", 2, 1}}},
      {"Utf8Name",
       kHeader + "1;17;Jos\xC3\xA9 \xC5\xA0\xC5\xA1;RGN;FLG;2;1\n",
       {{17, 1, u"Jos\u00E9 \u0160\u0161", u"RGN", u"FLG", 2, 1}}},
      // Each field picks its encoding: one UTF-8 field does not make the row UTF-8.
      {"EncodingPerField",
       kHeader + "1;17;Jos\xE9;\xC3\x96SV;FLG;2;1\n",
       {{17, 1, u"Jos\u00E9", u"\u00D6SV", u"FLG", 2, 1}}},
  };
}

class ImportCaseTest : public ::testing::TestWithParam<ImportCase> {};

TEST_P(ImportCaseTest, ImportsTheExpectedCompetitors) {
  const ImportCase& c = GetParam();
  TempDir dir;
  WriteBytes(dir.path() / "players.csv", c.bytes);
  CompetitionState state;
  state.Players.push_back(PlayerRecord{});  // replaced, never merged
  int refreshes = 0;
  std::u16string error;

  const std::u16string path = dir.u16("players.csv");
  if (c.expected.empty()) {
    EXPECT_FALSE(ImportPlayers(state, path, error, [&] { ++refreshes; }));
    EXPECT_EQ(error, u"No competitors found in '" + path + u"'.");
    EXPECT_EQ(state.Players.size(), 1u);
    EXPECT_EQ(refreshes, 0);
    return;
  }
  ASSERT_TRUE(ImportPlayers(state, path, error, [&] { ++refreshes; })) << Utf16ToUtf8(error);

  std::vector<PlayerRecord> expected;
  for (const Imported& i : c.expected) expected.push_back(Expected(i));
  EXPECT_EQ(std::vector<PlayerRecord>(state.Players.begin(), state.Players.end()), expected);
  EXPECT_EQ(error, u"");
  EXPECT_EQ(refreshes, 1);
}

INSTANTIATE_TEST_SUITE_P(Files, ImportCaseTest, ::testing::ValuesIn(ImportCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MatchColumnNameTest, MatchesAtStartOrAfterColonUpToTheEnd) {
  struct Case {
    const char* field;
    bool matches;
  };
  // "Name:Name" fails although its second half follows a colon and runs to the end, so the rule is
  // stricter than ending in ":Name". A leading quote is not skipped here either.
  const Case cases[] = {
      {"Name", true},   {"1:Name", true},    {":Name", true},  {"List:Name", true}, {"name", false},
      {" Name", false}, {"Name ", false},    {"Names", false}, {"TcpName", false},  {"Name:Name", false},
      {"", false},      {"1:Name:x", false}, {"Nam", false},   {"\"Name", false},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchColumnName(c.field, "Name"), c.matches) << '"' << c.field << '"';
}

struct ImportFixture : ::testing::Test {
  ImportFixture() {
    state.Players.push_back(PlayerRecord{});
    state.Players.back().Bip = 5;
    // Both point into the list itself. An import that drops the record must clear them, or they
    // would dangle; one that is refused must leave the record in place, which the tests check by
    // comparing addresses.
    state.Current = &state.Players.back();
    state.Last = &state.Players.back();
  }
  TempDir dir;
  CompetitionState state;
  // Set by every import: true as if an earlier import had opened its file.
  bool opened = true;
  int refreshes = 0;
  std::u16string error;
  std::function<void()> refresh = [this] { ++refreshes; };
};

TEST_F(ImportFixture, MissingFileChangesNothing) {
  const std::u16string path = dir.u16("missing.csv");
  EXPECT_FALSE(ImportPlayers(state, path, error, refresh, &opened));
  EXPECT_EQ(error, u"Can't open file '" + path + u"'\r\nError = 2.");
  EXPECT_FALSE(opened);
  ASSERT_EQ(state.Players.size(), 1u);
  EXPECT_EQ(state.Current, &state.Players.back());
  EXPECT_EQ(state.Last, &state.Players.back());
  EXPECT_EQ(refreshes, 0);
}

TEST_F(ImportFixture, EmptyFileCannotBeReadButItsPathIsKept) {
  WriteBytes(dir.path() / "empty.csv", "");
  const std::u16string path = dir.u16("empty.csv");
  EXPECT_FALSE(ImportPlayers(state, path, error, refresh, &opened));
  // In words: no error number belongs to an empty file.
  EXPECT_EQ(error, u"Can't read file '" + path + u"'\r\nThe file is empty.");
  // opened tells whether the file could be opened, not whether the import worked, so it is true
  // here next to a false result.
  EXPECT_TRUE(opened);
  ASSERT_EQ(state.Players.size(), 1u);
  EXPECT_EQ(state.Current, &state.Players.back());
  EXPECT_EQ(refreshes, 0);
}

TEST_F(ImportFixture, UnreadableFileKeepsTheCompetition) {
  // 200 MB on paper (sparse): refused before it is read.
  WriteBytes(dir.path() / "huge.csv", kHeader + "1;17;Jumper One;RGN;FLG;2;1\n");
  std::filesystem::resize_file(dir.path() / "huge.csv", 200u << 20);
  // 27 is EFBIG, for a file too large to import; 5 is EIO, which Linux gives when /proc/self/mem
  // is read at address 0, where nothing is mapped. Both files can be opened, so opened stays true.
  const struct {
    std::u16string path;
    int error;
  } cases[] = {{dir.u16("huge.csv"), 27}, {u"/proc/self/mem", 5}};
  for (const auto& c : cases) {
    EXPECT_FALSE(ImportPlayers(state, c.path, error, refresh, &opened));
    EXPECT_EQ(error, u"Can't read file '" + c.path + u"'\r\nError = " + AsciiToUtf16(std::to_string(c.error)) + u".");
    EXPECT_TRUE(opened);
    ASSERT_EQ(state.Players.size(), 1u);
    EXPECT_EQ(state.Current, &state.Players.back());
    EXPECT_EQ(refreshes, 0);
  }
}

TEST_F(ImportFixture, ImportClearsCurrentAndLastAndStoresThePath) {
  WriteBytes(dir.path() / "players.csv", kHeader + "1;17;Jumper One;RGN;FLG;2;1\n");
  const std::u16string path = dir.u16("players.csv");
  ASSERT_TRUE(ImportPlayers(state, path, error, refresh, &opened));
  EXPECT_EQ(state.Current, nullptr);
  EXPECT_EQ(state.Last, nullptr);
  EXPECT_TRUE(opened);
  ASSERT_EQ(state.Players.size(), 1u);
  EXPECT_EQ(state.Players.front().Bip, 17);
}

TEST_F(ImportFixture, WrongFileKeepsTheCompetition) {
  std::string binary;
  for (int i = 0; i < 20000; ++i) binary.push_back(static_cast<char>((i * 7919) >> 3));
  // The third case has a good header and a row of content that gives no competitor. That is
  // refused, whereas the same header with no row, or with blank lines only, is accepted in the
  // next test.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"header without the columns", "a;b;c\n1;2;3\n"},
      {"binary file", binary},
      {"valid header, rows of the wrong count", kHeader + "1;17;Jumper One\n"},
      {"no header, only rows", "1;17;Jumper One;RGN;FLG;2;1\n2;18;Two;RGN;FLG;2;1\n"},
  };
  // The state is not reset between the cases, since each one has to leave it as it was.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(dir.path() / "wrong.csv", c.bytes);
    const std::u16string path = dir.u16("wrong.csv");
    EXPECT_FALSE(ImportPlayers(state, path, error, refresh, &opened));
    EXPECT_EQ(error, u"No competitors found in '" + path + u"'.");
    ASSERT_EQ(state.Players.size(), 1u);
    EXPECT_EQ(state.Current, &state.Players.back());
    EXPECT_EQ(state.Last, &state.Players.back());
    EXPECT_EQ(refreshes, 0);
  }
}

TEST_F(ImportFixture, ValidHeaderWithoutRowsEmptiesTheList) {
  // No row at all, blank lines only, and a header with commas, another order and an extra column:
  // each counts as an empty start list, not as a wrong file.
  for (const std::string& bytes : {kHeader, kHeader + "\n\r\n", std::string("Number,Region,Name,Flag,Woman,Race,Pos,Club\n")}) {
    // The pass before emptied the list, so each one needs a record to lose and a Current that
    // points to it.
    state.Players.assign(1, PlayerRecord{});
    state.Current = &state.Players.back();
    WriteBytes(dir.path() / "players.csv", bytes);
    ASSERT_TRUE(ImportPlayers(state, dir.u16("players.csv"), error, refresh)) << bytes;
    EXPECT_TRUE(state.Players.empty());
    EXPECT_EQ(state.Current, nullptr);
  }
  EXPECT_EQ(refreshes, 3);
}

// A bare header over a list with competitors asks first; No keeps all of
// it, Current and Last included, and is no error.
TEST_F(ImportFixture, BareHeaderAsksBeforeItEmptiesTheList) {
  WriteBytes(dir.path() / "players.csv", kHeader);
  const std::u16string path = dir.u16("players.csv");
  for (const bool yes : {false, true}) {
    state.Players.assign(1, PlayerRecord{});
    state.Current = &state.Players.back();
    refreshes = 0;
    int asked = 0;
    // True for both answers: declining is a valid outcome, and only the state and the refresh
    // count tell the two apart.
    ASSERT_TRUE(ImportPlayers(state, path, error, refresh, nullptr, [&] {
      ++asked;
      return yes;
    }));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(state.Players.size(), yes ? 0u : 1u);
    EXPECT_EQ(state.Current, yes ? nullptr : &state.Players.back());
    EXPECT_EQ(refreshes, yes ? 1 : 0);
  }
  // Nothing to lose: no question.
  state.Players.clear();
  state.Current = nullptr;
  // The callback must not run at all over an empty list, so running it is itself the failure,
  // whatever it answers.
  ASSERT_TRUE(ImportPlayers(state, path, error, refresh, nullptr, [] {
    ADD_FAILURE() << "asked over an empty list";
    return false;
  }));
}

TEST_F(ImportFixture, SampleStartList) {
  ASSERT_TRUE(ImportPlayers(state, AsciiToUtf16(KV_SOURCE_DIR "/samples/players.csv"), error, refresh))
      << Utf16ToUtf8(error);
  ASSERT_EQ(state.Players.size(), 28u);
  const PlayerRecord& first = state.Players.front();
  EXPECT_EQ(first.Pos, 1);
  EXPECT_EQ(first.Bip, 31);
  EXPECT_EQ(first.Name, u"Tomas Lindqvist");
  EXPECT_EQ(first.Region, u"SWE");
  EXPECT_EQ(first.Flag, u"swe.png");
  EXPECT_EQ(first.Race, 1);
  EXPECT_EQ(first.Woman, 0);
  // Counts the second race over the whole list, since the first record alone would only prove that
  // race 1 is read.
  int race2 = 0;
  for (const PlayerRecord& r : state.Players) race2 += r.Race == 2 ? 1 : 0;
  EXPECT_EQ(race2, 8);
}

}  // namespace
}  // namespace kv
