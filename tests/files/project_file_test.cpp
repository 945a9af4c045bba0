/*
 * Checks that a competition survives the trip between memory and a project file, and that a failed
 * trip changes neither side. Tests of the file functions use one fixture, which gives them a
 * temporary folder, a competitor list, an error text and a counter of refresh calls. They write
 * bytes or save a list, call the save or load function, then compare file bytes, list, message and
 * counter. A separate parameterized suite feeds single lines to the parser without touching the
 * disk.
 */
#include "files/project_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/file_size_limit.h"
#include "support/player.h"
#include "support/temp_dir.h"
#include "text/utf.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using test::Player;
using test::ReadBytes;
using test::TempDir;
using test::Utf16LeFile;
using test::WriteBytes;

// The text twin of ExampleRecord(): 28 fields in file order, without a line break, so tests append
// "\n" themselves. Change the two together, or the byte and parse comparisons fail.
const std::string kExampleLine =
    "12,RGN,FLG,Jumper One,0,1,30,JUMPER One,88.5,101.5,-3.2,4,121.3,88.9,99.0,2.1,7,241.0,"
    "17.5,18.0,17.5,17.0,18.0,17.0,17.5,17.0,17.0,17.5";

// Points are given in tenths: 1213 here is "121.3" in kExampleLine, and 2410 is "241.0".
PlayerRecord ExampleRecord() {
  return Player()
      .Bib(12)
      .Region(u"RGN")
      .Flag(u"FLG")
      .Name(u"Jumper One")
      .Woman(0)
      .Race(1)
      .Pos(30)
      .TcpName(u"JUMPER One")
      .Jump(0, u"88.5", u"101.5", u"-3.2")
      .Result(0, 4, 1213)
      .Jump(1, u"88.9", u"99.0", u"2.1")
      .Result(1, 7, 2410)
      .Judges(0, {u"17.5", u"18.0", u"17.5", u"17.0", u"18.0"})
      .Judges(1, {u"17.0", u"17.5", u"17.0", u"17.0", u"17.5"});
}

// Copies the records, so a list taken before a second load can still be compared after that load
// has replaced state.Players.
std::vector<PlayerRecord> List(const CompetitionState& state) { return {state.Players.begin(), state.Players.end()}; }

// The Unicode reader's view of a UTF-8 file with its mark.
std::string Utf8File(const std::string& text) {
  std::string out = "\xEF\xBB\xBF";
  for (char c : text) {
    // Each LF gets a CR in front: "a\n" becomes the three mark bytes, then 61 0D 0A.
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// GoogleTest builds a new fixture for each test, so the folder and the list start empty and the
// refresh count starts at 0.
struct ProjectTest : ::testing::Test {
  fs::path File(const std::string& name) const { return dir.path() / name; }
  std::vector<std::string> FolderEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order; sorting makes the result comparable with a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
  }
  // A list with a current and a last competitor and a stored path, to see
  // what a failed operation leaves.
  void SeedState() {
    // Appends without clearing, so ExpectSeedStateKept() with its count of two holds only if the
    // list was empty before.
    state.Players.push_back(ExampleRecord());
    state.Players.push_back(ExampleRecord());
    state.Players.back().Bip = 13;
    // Both pointers are set after the last append, so that no growth of the list can move the
    // records they point to.
    state.Current = &state.Players.front();
    state.Last = &state.Players.back();
  }
  void ExpectSeedStateKept() {
    // A wrong count ends this helper before front() or back() could run on an empty list. The
    // calling test itself goes on.
    ASSERT_EQ(state.Players.size(), 2u);
    EXPECT_EQ(state.Current, &state.Players.front());
    EXPECT_EQ(state.Last, &state.Players.back());
  }

  TempDir dir;
  CompetitionState state;
  std::u16string error;
  int refreshes = 0;
  std::function<void()> refresh = [this] { ++refreshes; };
};

// Takes one record through three steps: ProjectLine gives the text without a line break,
// SaveProject adds the mark and the break, and ParseProjectLine turns the line back into an equal
// record.
TEST_F(ProjectTest, ExampleLineByteForByte) {
  EXPECT_EQ(Utf16ToUtf8(ProjectLine(ExampleRecord())), kExampleLine);

  state.Players.push_back(ExampleRecord());
  const std::u16string path = dir.u16("race.KestrelProj");
  ASSERT_TRUE(SaveProject(state, path, error)) << Utf16ToUtf8(error);
  EXPECT_EQ(ReadBytes(File("race.KestrelProj")), Utf16LeFile(kExampleLine + "\n"));
  // The project is the folder's sole entry, so saving leaves no temporary file behind.
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"race.KestrelProj"});

  PlayerRecord read;
  ASSERT_TRUE(ParseProjectLine(AsciiToUtf16(kExampleLine + "\n"), read));
  EXPECT_EQ(read, ExampleRecord());
}

// Draws up to 12 UTF-16 units and sometimes adds a surrogate pair, so a text has 0 to 14 units.
// Empty texts are wanted, since empty fields must survive too.
std::u16string RandomText(std::mt19937& rng) {
  // No comma, CR, LF or NUL: those cannot survive the format.
  static const std::u16string alphabet = u"abcXYZ 019.-;\t\"'\u00E9\u017D\u0416\u4E2D\U0001F3BF:/\\";
  std::uniform_int_distribution<size_t> length(0, 12);
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  std::u16string text;
  for (size_t n = length(rng); n > 0; --n) {
    const char16_t c = alphabet[pick(rng)];
    // The last symbol before the colon takes two units in the alphabet, and a pick could hit just
    // one half. Halves are dropped, which makes the text shorter than the drawn length.
    if (c >= 0xD800 && c <= 0xDFFF) continue;  // keep surrogate pairs whole below
    text.push_back(c);
  }
  // The alphabet has 25 units, so picks run from 0 to 24; 0, 7, 14 and 21 pass, which adds the
  // whole pair in 4 of 25 cases.
  if (pick(rng) % 7 == 0) text += u"\U0001F3BF";
  return text;
}

// Values are limited to what the format can give back, because the round trip compares whole
// records for equality.
PlayerRecord RandomRecord(std::mt19937& rng) {
  std::uniform_int_distribution<int32_t> anyInt(INT32_MIN, INT32_MAX);
  std::uniform_int_distribution<int32_t> small(-5, 100);
  std::uniform_int_distribution<int32_t> points(0, INT32_MAX);
  std::uniform_int_distribution<int32_t> smallPoints(0, 3000);
  std::bernoulli_distribution coin;
  // Half of the draws stay between -5 and 100, the other half use the full 32-bit range. A
  // full-range draw alone would hardly ever give a short or near-zero number.
  const auto someInt = [&] { return coin(rng) ? small(rng) : anyInt(rng); };
  PlayerRecord r;
  r.Bip = someInt();
  r.Region = RandomText(rng);
  r.Flag = RandomText(rng);
  r.Name = RandomText(rng);
  // Just 0 or 1: the parser turns a 5 into 1, so such a value would not compare equal after
  // loading.
  r.Woman = coin(rng) ? 1 : 0;
  r.Race = someInt();
  r.Pos = someInt();
  r.TcpName = RandomText(rng);
  for (int run = 0; run < 2; ++run) {
    r.Speed[run] = RandomText(rng);
    r.Distance[run] = RandomText(rng);
    r.Wind[run] = RandomText(rng);
    r.Rank[run] = someInt();
    // Points are never negative here, unlike the other numbers, but they reach up to INT32_MAX, so
    // writing them with a decimal must not overflow.
    r.Points[run] = coin(rng) ? smallPoints(rng) : points(rng);
    for (std::u16string& mark : r.Referee[run]) mark = RandomText(rng);
  }
  return r;
}

TEST_F(ProjectTest, SaveThenLoadGivesEveryFieldBack) {
  // The fixed seed repeats the same sequence on each run with the same standard library, so a
  // failing round can be reproduced.
  std::mt19937 rng(20240601);
  for (int round = 0; round < 20; ++round) {
    CompetitionState saved;
    // Round 0 saves an empty list; the later rounds save 1 to 60 competitors.
    const int count = round == 0 ? 0 : static_cast<int>(rng() % 60) + 1;
    for (int i = 0; i < count; ++i) saved.Players.push_back(RandomRecord(rng));
    const std::u16string path = dir.u16("round.KestrelProj");
    ASSERT_TRUE(SaveProject(saved, path, error)) << Utf16ToUtf8(error);

    CompetitionState loaded;
    // The target starts with a competitor and two set pointers, which shows that loading replaces
    // the list instead of appending and clears both pointers, as the old records are gone.
    loaded.Players.push_back(ExampleRecord());
    loaded.Current = loaded.Last = &loaded.Players.back();
    ASSERT_TRUE(LoadProject(loaded, path, error, refresh));
    ASSERT_EQ(List(loaded), List(saved)) << "round " << round;
    EXPECT_EQ(loaded.Current, nullptr);
    EXPECT_EQ(loaded.Last, nullptr);
  }
  EXPECT_EQ(refreshes, 20);
}

TEST_F(ProjectTest, EmptyListIsJustTheMark) {
  ASSERT_TRUE(SaveProject(state, dir.u16("empty.KestrelProj"), error));
  EXPECT_EQ(ReadBytes(File("empty.KestrelProj")), "\xFF\xFE");
  // Seeded after the save, so the load has competitors to remove.
  SeedState();
  ASSERT_TRUE(LoadProject(state, dir.u16("empty.KestrelProj"), error, refresh));
  EXPECT_TRUE(state.Players.empty());
  EXPECT_EQ(state.Current, nullptr);
  EXPECT_EQ(refreshes, 1);
}

TEST_F(ProjectTest, LineBreaksInATextNeverInventACompetitor) {
  // A value from the scoring server with a line break in it.
  state.Players.push_back(ExampleRecord());
  // With its break kept, the part from "99" on would begin a line with enough separators to count
  // as a competitor. Saving writes CR and LF as one space each, hence the two spaces in "92.5
  // 99".
  state.Players.back().Speed[0] = u"92.5\r\n99,RGN,FLG,Invented,0,1,2,TCP";
  state.Players.back().TcpName = u"JUMPER\nOne";
  state.Players.back().Referee[1][4] = u"\r\n";
  ASSERT_TRUE(SaveProject(state, dir.u16("p.KestrelProj"), error));
  ASSERT_TRUE(LoadProject(state, dir.u16("p.KestrelProj"), error, refresh));
  ASSERT_EQ(state.Players.size(), 1u);
  EXPECT_EQ(state.Players.front().TcpName, u"JUMPER One");
  EXPECT_EQ(state.Players.front().Speed[0], u"92.5  99");  // the commas shift fields, as any comma does
}

TEST_F(ProjectTest, SavingOverAnExistingFileReplacesItWhole) {
  // Much longer than the roughly 270 bytes of one record, so writing without truncation would
  // leave a tail of x behind.
  WriteBytes(File("p.KestrelProj"), std::string(5000, 'x'));
  state.Players.push_back(ExampleRecord());
  ASSERT_TRUE(SaveProject(state, dir.u16("p.KestrelProj"), error));
  EXPECT_EQ(ReadBytes(File("p.KestrelProj")), Utf16LeFile(kExampleLine + "\n"));
}

struct LineCase {
  // Becomes part of the test's name, so it must be unique and consist of letters and digits.
  const char* name;
  std::u16string line;
  std::optional<PlayerRecord> expected;  // none: the line is skipped
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

// Fills the leading fields a line must have to count. Woman is not set; the lines that expect this
// record unchanged carry 0 there.
PlayerRecord Start(int bip, std::u16string name) {
  return Player().Bib(bip).Region(u"RGN").Flag(u"FLG").Name(std::move(name)).Race(1).Pos(2).TcpName(u"TCP");
}

// A line counts once it has eight separators, where comma, CR and LF are equal.
// "12,RGN,FLG,A,0,1,2,TCP" has seven and is skipped; one more comma, CR or LF makes it a
// competitor. A NUL ends the text, so separators behind it do not count.
std::vector<LineCase> LineCases() {
  const PlayerRecord woman = Player(Start(12, u"A")).Woman(1);
  // " Jumper" reads as Woman 0
  const PlayerRecord shifted = Player(ExampleRecord()).Name(u"One").Woman(0).Race(0).Pos(1).TcpName(u"30");
  // The number 7 comes from the field "7;x": the semicolon does not split fields, it just ends the
  // digits.
  const PlayerRecord semicolon = Start(7, u"A;B\tC \"D\"");
  const PlayerRecord partial = Player(Start(12, u"A")).Speed(0, u"88.5").Distance(0, u"101");
  const PlayerRecord allEmpty{};
  // In CommaInNameShiftsFields each value after "One" lands one field late: "30" becomes TcpName,
  // "JUMPER One" the first speed, "-3.2" the rank -3 and "4" the points 40. The last "17.5" is
  // then field 29 and is dropped, as a record has 28.
  return {
      {"Empty", u"", std::nullopt},
      {"OnlyLineBreak", u"\n", std::nullopt},
      {"SevenCommasNoBreak", u"12,RGN,FLG,A,0,1,2,TCP", std::nullopt},
      {"SevenCommasAndBreak", u"12,RGN,FLG,A,0,1,2,TCP\n", Start(12, u"A")},
      {"EightCommasNoBreak", u"12,RGN,FLG,A,0,1,2,TCP,", Start(12, u"A")},
      {"CrEndsAField", u"12,RGN,FLG,A,0,1,2,TCP\r", Start(12, u"A")},
      {"EightEmptyFields", u",,,,,,,,", allEmpty},
      {"MissingTrailingFieldsEmpty", u"12,RGN,FLG,A,0,1,2,TCP,88.5,101\n", partial},
      {"WomanFiveIsOne", u"12,RGN,FLG,A,5,1,2,TCP\n", woman},
      {"SemicolonTabAndQuotesAreText", u"7;x,RGN,FLG,A;B\tC \"D\",0,1,2,TCP\n", semicolon},
      {"CommaInNameShiftsFields",
       u"12,RGN,FLG,One, Jumper,0,1,30,JUMPER One,88.5,101.5,-3.2,4,121.3,88.9,99.0,2.1,"
       u"7,241.0,17.5,18.0,17.5,17.0,18.0,17.0,17.5,17.0,17.0,17.5\n",
       Player(shifted)
           .Jump(0, u"JUMPER One", u"88.5", u"101.5")
           .Result(0, -3, 40)
           .Jump(1, u"121.3", u"88.9", u"99.0")
           .Result(1, 2, 70)
           .Judges(0, {u"241.0", u"17.5", u"18.0", u"17.5", u"17.0"})
           .Judges(1, {u"18.0", u"17.0", u"17.5", u"17.0", u"17.0"})},
      {"NulEndsTheLineText", std::u16string(u"12,RGN,FLG,A,0,1,2,TCP\n") + u'\0' + u"junk", Start(12, u"A")},
      {"NulBeforeEighthSeparator", std::u16string(u"12,RGN,FLG,A,0,1,2") + u'\0' + u",TCP\n", std::nullopt},
  };
}

class ProjectLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ProjectLineTest, SplitsAtCommaCrAndLfOnly) {
  const LineCase& c = GetParam();
  PlayerRecord read;
  // The record is compared only for accepted lines; what a refused line leaves in it is not part
  // of the contract checked here.
  EXPECT_EQ(ParseProjectLine(c.line, read), c.expected.has_value());
  if (c.expected) {
    EXPECT_EQ(read, *c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, ProjectLineTest, ::testing::ValuesIn(LineCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The eight-separator rule also holds at the end of a file without a final line break.
// "2,R,F,B,0,1,2,T" has seven commas and is skipped while the load still succeeds; with a comma
// added, both lines count.
TEST_F(ProjectTest, LastLineNeedsItsEighthSeparator) {
  WriteBytes(File("p.KestrelProj"), Utf16LeFile("1,R,F,A,0,1,1,T\n2,R,F,B,0,1,2,T"));
  ASSERT_TRUE(LoadProject(state, dir.u16("p.KestrelProj"), error, refresh));
  ASSERT_EQ(state.Players.size(), 1u);
  EXPECT_EQ(state.Players.front().Bip, 1);

  WriteBytes(File("p.KestrelProj"), Utf16LeFile("1,R,F,A,0,1,1,T\n2,R,F,B,0,1,2,T,"));
  ASSERT_TRUE(LoadProject(state, dir.u16("p.KestrelProj"), error, refresh));
  EXPECT_EQ(state.Players.size(), 2u);
}

TEST_F(ProjectTest, Utf8WithMarkLoadsLikeItsUtf16Twin) {
  // The literal is split after \xBD because a hex escape swallows all hex digits that follow, and
  // the "a" of "an" is one.
  const std::string text = kExampleLine +
                           "\n13,\xC3\x96SV,FLG,\xC5\xBD"
                           "an \xC4\x86oli\xC4\x87,1,2,3,TCP\n";
  WriteBytes(File("utf16.KestrelProj"), Utf16LeFile(text));
  WriteBytes(File("utf8.KestrelProj"), Utf8File(text));

  ASSERT_TRUE(LoadProject(state, dir.u16("utf16.KestrelProj"), error, refresh));
  const std::vector<PlayerRecord> fromUtf16 = List(state);
  ASSERT_TRUE(LoadProject(state, dir.u16("utf8.KestrelProj"), error, refresh));
  EXPECT_EQ(List(state), fromUtf16);
  // Fixed expectations follow the comparison of the two lists, since both could be wrong in the
  // same way and still be equal.
  ASSERT_EQ(fromUtf16.size(), 2u);
  EXPECT_EQ(fromUtf16[0], ExampleRecord());
  EXPECT_EQ(fromUtf16[1].Name, u"\u017Dan \u0106oli\u0107");
  EXPECT_EQ(fromUtf16[1].Region, u"\u00D6SV");
}

TEST_F(ProjectTest, FailedOpenLeavesEverything) {
  SeedState();
  // The length is given because the text contains a NUL, where a plain C string would end. Keeping
  // "1" in a literal of its own stops it from joining the \0 as an octal escape. The file is FE FF
  // 00 31, a big-endian mark and one character.
  WriteBytes(File("be.KestrelProj"), std::string("\xFE\xFF\0"
                                                 "1",
                                                 4));
  struct Case {
    const char* file;
    int error;
  };
  for (const Case& c : {Case{"be.KestrelProj", 22}, Case{"missing.KestrelProj", 2}}) {
    const std::u16string path = dir.u16(c.file);
    EXPECT_FALSE(LoadProject(state, path, error, refresh));
    EXPECT_EQ(error, u"Can't open file '" + path + u"'\r\nError = " + AsciiToUtf16(std::to_string(c.error)) + u".");
    ExpectSeedStateKept();
  }
  EXPECT_EQ(refreshes, 0);
}

// These files open and read without error but hold no line that counts as a competitor. Unlike a
// file without content, they are refused, even when they hold nothing but line breaks.
TEST_F(ProjectTest, WrongFileKeepsTheCompetition) {
  std::string binary;
  // A fixed pattern, the same on each run. The largest product, 19999 * 7919, is about 158 million
  // and fits an int.
  for (int i = 0; i < 20000; ++i) binary.push_back(static_cast<char>((i * 7919) >> 3));
  std::string bigEndian;  // UTF-16BE without its mark
  // Each ASCII character becomes a zero byte and then itself, so a comma is 00 2C; taken low byte
  // first that is 0x2C00, which separates nothing.
  for (char c : kExampleLine + "\r\n") bigEndian += std::string{'\0', c};
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"8-bit text without a mark", "12,RGN,FLG,A,0,1,2,TCP\r\n"},
      {"binary", binary},
      {"UTF-16BE without a mark", bigEndian},
      {"only short lines", Utf16LeFile("1,R,F\n2,R,F\n")},
      {"only line breaks", Utf16LeFile("\n\n")},
  };
  // Seeding once is enough, because each refused load must leave the list as it was for the next
  // case.
  SeedState();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(File("wrong.KestrelProj"), c.bytes);
    const std::u16string path = dir.u16("wrong.KestrelProj");
    EXPECT_FALSE(LoadProject(state, path, error, refresh));
    EXPECT_EQ(error, u"No competitors found in '" + path + u"'.");
    ExpectSeedStateKept();
  }
  EXPECT_EQ(refreshes, 0);
}

TEST_F(ProjectTest, FileWithoutContentIsTheEmptyList) {
  // No bytes, the UTF-16 mark alone and the UTF-8 mark alone are each a valid empty project. With
  // no question passed to LoadProject, the list is emptied straight away.
  for (const std::string& bytes : {std::string(), std::string("\xFF\xFE"), std::string("\xEF\xBB\xBF")}) {
    SeedState();
    WriteBytes(File("empty.KestrelProj"), bytes);
    ASSERT_TRUE(LoadProject(state, dir.u16("empty.KestrelProj"), error, refresh)) << Utf16ToUtf8(error);
    EXPECT_TRUE(state.Players.empty());
    EXPECT_EQ(state.Current, nullptr);
    EXPECT_EQ(state.Last, nullptr);
  }
  EXPECT_EQ(refreshes, 3);
}

// The callback decides whether an empty project may clear a filled list. Declining is not an
// error: LoadProject still returns true, but keeps list and pointers and does not refresh.
TEST_F(ProjectTest, EmptyProjectAsksBeforeItEmptiesTheList) {
  WriteBytes(File("empty.KestrelProj"), "\xFF\xFE");
  for (const bool yes : {false, true}) {
    // The first round keeps its two competitors, so the second starts with four; there just the
    // emptied list is checked.
    SeedState();
    refreshes = 0;
    int asked = 0;
    ASSERT_TRUE(LoadProject(state, dir.u16("empty.KestrelProj"), error, refresh, [&] {
      ++asked;
      return yes;
    }));
    EXPECT_EQ(asked, 1);
    if (yes) {
      EXPECT_TRUE(state.Players.empty());
    } else {
      ExpectSeedStateKept();
    }
    EXPECT_EQ(refreshes, yes ? 1 : 0);
  }
}

TEST_F(ProjectTest, HugeFileIsRefusedBeforeReading) {
  // Sparse: 200 MB on paper, no disk used.
  SeedState();
  {
    std::ofstream out(File("huge.KestrelProj"), std::ios::binary);
    out << Utf16LeFile(kExampleLine + "\n");
  }
  // The added bytes read as zeros and the valid line stays at the front, so the size alone can
  // cause the refusal.
  fs::resize_file(File("huge.KestrelProj"), 200u << 20);
  const std::u16string path = dir.u16("huge.KestrelProj");
  EXPECT_FALSE(LoadProject(state, path, error, refresh));
  EXPECT_EQ(error, u"Can't read file '" + path + u"'\r\nError = 27.");
  ExpectSeedStateKept();

  // 16 MiB is still read.
  fs::resize_file(File("huge.KestrelProj"), 16u << 20);
  // The zeros behind the first line add no competitor, so the count stays at one.
  EXPECT_TRUE(LoadProject(state, path, error, refresh)) << Utf16ToUtf8(error);
  EXPECT_EQ(state.Players.size(), 1u);
}

TEST_F(ProjectTest, ReadErrorKeepsTheCompetition) {
  // Half a project waits in a pipe whose writer stays: the rest cannot be
  // read now, which must not count as the end of the file.
  SeedState();
  const fs::path fifo = File("pipe.KestrelProj");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // On Linux, opening a FIFO for reading and writing does not wait for another side. It also keeps
  // a writer present, so a reader that has drained the pipe gets no end of file.
  const int writer = ::open(fifo.c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  // Two complete lines, so a reader that took the pause for the end would load two competitors and
  // return true.
  const std::string half = Utf16LeFile(kExampleLine + "\n" + kExampleLine + "\n");
  ASSERT_EQ(::write(writer, half.data(), half.size()), static_cast<ssize_t>(half.size()));
  // Ends the pipe later, for a reader that would wait for its end.
  std::thread closer([writer] {
    // A blocking reader gets its end of file after 300 ms, so the test would then fail instead of
    // hanging.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::close(writer);
  });
  const std::u16string path = dir.u16("pipe.KestrelProj");
  const bool loaded = LoadProject(state, path, error, refresh);
  // Joined before anything else, as destroying a thread that is still joinable ends the whole
  // program.
  closer.join();
  EXPECT_FALSE(loaded);
  EXPECT_EQ(error, u"Can't read file '" + path + u"'\r\nError = " + AsciiToUtf16(std::to_string(EAGAIN)) + u".");
  ExpectSeedStateKept();

  // A file that fails at its first read.
  EXPECT_FALSE(LoadProject(state, u"/proc/self/mem", error, refresh));
  // Linux lets a process open its own memory, but reading starts at address 0, which is not
  // mapped.
  EXPECT_EQ(error, u"Can't read file '/proc/self/mem'\r\nError = 5.");
  ExpectSeedStateKept();
}

TEST_F(ProjectTest, SaveIntoMissingFolderFails) {
  SeedState();
  const std::u16string path = dir.u16("missing/p.KestrelProj");
  EXPECT_FALSE(SaveProject(state, path, error));
  EXPECT_EQ(error, u"Can't create file '" + path + u"'\r\nError = 2.");
  ExpectSeedStateKept();
}

TEST_F(ProjectTest, SaveOverAFolderFails) {
  SeedState();
  fs::create_directory(File("p.KestrelProj"));
  const std::u16string path = dir.u16("p.KestrelProj");
  EXPECT_FALSE(SaveProject(state, path, error));
  EXPECT_EQ(error, u"Can't create file '" + path + u"'\r\nError = 21.");
  ExpectSeedStateKept();
  // The folder is still the single entry, so the refused save left no temporary file next to it.
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"p.KestrelProj"});
}

// Renaming a new file over this one would need write permission on the folder alone, so the save
// has to respect the protection of the file itself.
TEST_F(ProjectTest, SaveOverAWriteProtectedFileFails) {
  if (test::RunningAsRoot()) GTEST_SKIP() << "root may write any file";
  SeedState();
  WriteBytes(File("p.KestrelProj"), "kept");
  fs::permissions(File("p.KestrelProj"), fs::perms::owner_read);
  const std::u16string path = dir.u16("p.KestrelProj");
  EXPECT_FALSE(SaveProject(state, path, error));
  EXPECT_EQ(error, u"Can't create file '" + path + u"'\r\nError = 13.");
  EXPECT_EQ(ReadBytes(File("p.KestrelProj")), "kept");
  ExpectSeedStateKept();
}

TEST_F(ProjectTest, SaveThatCannotCompleteLeavesTheOldFile) {
  SeedState();
  const std::string old = Utf16LeFile("1,R,F,Old,0,1,1,T\n");
  WriteBytes(File("p.KestrelProj"), old);
  // Makes 52 records of at least 270 bytes each, some 14,000 bytes against a limit of 1000, so
  // writing fails partway and not at the start.
  for (int i = 0; i < 50; ++i) state.Players.push_back(ExampleRecord());
  const std::u16string path = dir.u16("p.KestrelProj");

  const auto outcome = test::RunWithFileSizeLimit(1000, [&] {
    const bool saved = SaveProject(state, path, error);
    // Result and message travel in one string, such as "failed|Can't write file ...", so that a
    // single comparison covers both.
    return std::string(saved ? "saved" : "failed") + "|" + Utf16ToUtf8(error);
  });

  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(*outcome,
            "failed|" + Utf16ToUtf8(u"Can't write file '" + path + u"'\r\nError = 27."));
  EXPECT_EQ(ReadBytes(File("p.KestrelProj")), old);
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"p.KestrelProj"});
}

// The temporary names tried are .tmp and then .1.tmp to .999.tmp. A name that exists belongs to
// somebody else, even when it is a link.
TEST_F(ProjectTest, TemporaryNamesOfOthersAreNeverWrittenOrReplaced) {
  SeedState();
  WriteBytes(File("victim"), "victim");
  // Writing through this link would overwrite the victim file, so its bytes are compared after
  // each save.
  fs::create_symlink(File("victim"), File("p.KestrelProj.tmp"));
  for (int n = 1; n < 999; ++n) WriteBytes(File("p.KestrelProj." + std::to_string(n) + ".tmp"), "mine");
  const std::u16string path = dir.u16("p.KestrelProj");

  // .999.tmp is the only free name left.
  ASSERT_TRUE(SaveProject(state, path, error)) << Utf16ToUtf8(error);
  EXPECT_EQ(ReadBytes(File("victim")), "victim");
  EXPECT_TRUE(fs::is_symlink(File("p.KestrelProj.tmp")));
  // The one free name was used and is gone again after the successful save.
  EXPECT_FALSE(fs::exists(File("p.KestrelProj.999.tmp")));

  // With every name taken the save fails and touches none of them.
  WriteBytes(File("p.KestrelProj.999.tmp"), "mine");
  const std::string saved = ReadBytes(File("p.KestrelProj"));
  // Makes the list differ from the saved file, so that a write which should not happen would show
  // in the bytes.
  state.Players.pop_back();
  EXPECT_FALSE(SaveProject(state, path, error));
  EXPECT_EQ(error, u"Can't create file '" + path + u"'\r\nError = 17.");
  EXPECT_EQ(ReadBytes(File("p.KestrelProj")), saved);
  EXPECT_EQ(ReadBytes(File("p.KestrelProj.999.tmp")), "mine");
  EXPECT_EQ(ReadBytes(File("p.KestrelProj.1.tmp")), "mine");
  EXPECT_EQ(ReadBytes(File("victim")), "victim");
  // 999 numbered files, the .tmp link, the victim and the project make 1002.
  EXPECT_EQ(FolderEntries().size(), 1002u);
}

TEST_F(ProjectTest, SaveReplacesOnlyWhatWritingInPlaceWouldHaveChanged) {
  // The project reached through a link, with its own permissions, next to a
  // file of the operator's that bears the temporary name.
  fs::create_directory(File("real"));
  WriteBytes(File("real/p.KestrelProj"), "old");
  fs::permissions(File("real/p.KestrelProj"), fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink(File("real/p.KestrelProj"), File("link.KestrelProj"));
  WriteBytes(File("real/p.KestrelProj.tmp"), "operator's own");
  state.Players.push_back(ExampleRecord());

  ASSERT_TRUE(SaveProject(state, dir.u16("link.KestrelProj"), error));

  // Replacing the path as given would have turned the link into a plain file; the new content must
  // reach the file it points to.
  EXPECT_TRUE(fs::is_symlink(File("link.KestrelProj")));
  EXPECT_EQ(ReadBytes(File("real/p.KestrelProj")), Utf16LeFile(Utf16ToUtf8(ProjectLine(ExampleRecord())) + "\n"));
  // A newly created file would get default permissions, so the old file's owner-only access has to
  // be carried over.
  EXPECT_EQ(fs::status(File("real/p.KestrelProj")).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(ReadBytes(File("real/p.KestrelProj.tmp")), "operator's own");
}

}  // namespace
}  // namespace kv
