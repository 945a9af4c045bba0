/*
 * Checks the small files that hold one jumper, Current.csv and Last.csv, each a header and one
 * data line in UTF-16LE. A save takes the folder part of the configured path, writes tmp.csv there
 * and renames it over the target, so readers see either the old or the new file. The tests go from
 * the folder rules and message texts to exact bytes, then to links, permissions and failed writes.
 * Save in the fixture calls the writer directly, while the tests with SaveAsLastClicked also check
 * the message box.
 */
#include "output/titler_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>

#include "model/file_messages.h"
#include "platform/paths.h"
#include "support/fake_view.h"
#include "ui/core/race_selector.h"
#include "ui/core/save_buttons.h"
#include "support/file_size_limit.h"
#include "support/player.h"
#include "support/temp_dir.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using test::FakeView;
using test::Player;
using test::ReadBytes;
using test::TempDir;
using test::Utf16LeFile;
using test::WriteBytes;

std::string Narrow(std::u16string_view text) { return Utf16ToUtf8(text); }

struct PrefixCase {
  std::u16string setting;
  std::u16string prefix;
};

TEST(ResultDirPrefix, PosixCutsAfterTheLastSlashThatStartsAComponent) {
  // The cut comes after the last slash that has a name behind it. In "/srv/out/" the final slash
  // has none, so the slash before "out" counts and the result is "/srv/".
  const PrefixCase cases[] = {
      {u"/srv/out/Result.csv", u"/srv/out/"},
      {u"/srv/out/", u"/srv/"},  // a trailing slash does not start a component
      {u"/srv//x.csv", u"/srv//"},
      {u"/x.csv", u"/"},
      {u"/", u""},
      {u"Result.csv", u""},
      {u"", u""},
      {u"D:\\Out\\Result.csv", u""},  // backslash and colon are name characters here
      {u"/srv/out/\\x.csv", u"/srv/out/"},  // so a name may begin with a backslash
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FolderPrefixPosix(c.setting), c.prefix) << Narrow(c.setting);
    // The general function must follow the POSIX rule on the platform these tests run on.
    EXPECT_EQ(FolderPrefix(c.setting), c.prefix) << Narrow(c.setting);
  }
}

// The Windows rule is called by its own name, so it can be checked here too. A separator still
// needs a name behind it: "C:Result.csv" gives "C:", but "D:" alone gives nothing.
TEST(ResultDirPrefix, WindowsRuleAlsoSplitsAtBackslashAndColon) {
  const PrefixCase cases[] = {
      {u"D:\\Out\\Result.csv", u"D:\\Out\\"},
      {u"C:\\Results\\anything.csv", u"C:\\Results\\"},
      {u"D:\\Out\\", u"D:\\"},
      {u"D:\\Out\\\\x.csv", u"D:\\Out\\\\"},
      {u"D:/Out/x.csv", u"D:/Out/"},
      {u"\\\\server\\share\\x.csv", u"\\\\server\\share\\"},
      {u"C:Result.csv", u"C:"},
      {u"D:", u""},
      {u"Result.csv", u""},
      {u"", u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FolderPrefixWindows(c.setting), c.prefix) << Narrow(c.setting);
  }
}

TEST(TitlerMessages, NamePathAndErrorOnTwoLines) {
  EXPECT_EQ(CantCreateMessage(u"/out/tmp.csv", 13), u"Can't create file '/out/tmp.csv'\r\nError = 13.");
  EXPECT_EQ(CantWriteMessage(u"/out/tmp.csv", 28), u"Can't write file '/out/tmp.csv'\r\nError = 28.");
}

// Unlike the tables, this format has a Wind column. The text is a plain pointer, so it must become
// a std::string before another literal can be added.
constexpr const char* kHeader =
    "Pos,Rank,BIP,Name,Region,Flag,Speed,Distance,Wind,Score1,Score2,Score,"
    "Referee1,Referee2,Referee3,Referee4,Referee5\n";

// A jumper after the first run only: the second run has no texts, rank 0 and no points.
PlayerRecord Jumper() {
  return Player()
      .Pos(3)
      .Bib(17)
      .Name(u"\u017Diga Alpha")
      .Region(u"SLO")
      .Flag(u"slo.png")
      .Race(1)
      .Jump(0, u"92.5", u"131.0", u"-1.2")
      .Result(0, 5, 1234)
      .Judges(0, {u"18.5", u"18.0", u"18.5", u"19.0", u"18.5"});
}

// Adds the second run with a total of 2500, so that run's own score comes out as 250.0 - 123.4 =
// 126.6.
PlayerRecord JumperAfterRunTwo() {
  return Player(Jumper())
      .Jump(1, u"93.1", u"128.5", u"0.4")
      .Result(1, 2, 2500)
      .Judges(1, {u"17.5", u"18.0", u"17.0", u"18.0", u"17.5"});
}

class TitlerFilesTest : public ::testing::Test {
 protected:
  TitlerFilesTest() { resultPath = dir.u16("anything.csv"); }

  // The run is taken from the window at each call, so a test sets window.run2 before saving.
  bool Save(const PlayerRecord& record, PlayerFile which) {
    return SavePlayerInfo(resultPath, record, SelectedRun(window), which, errorText);
  }
  std::string Bytes(const std::string& name) const { return ReadBytes(dir.path() / name); }
  bool Exists(const std::string& name) const {
    std::error_code ec;
    // Looks at the entry itself without following links, so a link that points nowhere still
    // counts as existing.
    return fs::exists(fs::symlink_status(dir.path() / name, ec));
  }

  TempDir dir;
  CompetitionState state;
  std::u16string resultPath;
  FakeView window;
  // A marker text: it must survive successful saves, which shows that they do not write to the
  // error text.
  std::u16string errorText = u"untouched";
};

TEST_F(TitlerFilesTest, CurrentFileBytes) {
  struct Case {
    const char* name;
    PlayerRecord record;
    bool run2;
    std::string dataLine;
  };
  const PlayerRecord comma = Player(Jumper()).Name(u"Kowalski, Jan");
  // The selected run decides rank, speed, distance, wind and referees. The three scores do not
  // depend on it: with no second total they stay 123.4, 0.0, 123.4 even when run two is selected.
  const Case cases[] = {
      {"run 1, no total yet", Jumper(), false,
       "3,5,17,\xC5\xBDiga Alpha,SLO,slo.png,92.5,131.0,-1.2,123.4,0.0,123.4,18.5,18.0,18.5,19.0,18.5"},
      {"run 2 columns, scores from the total", JumperAfterRunTwo(), true,
       "3,2,17,\xC5\xBDiga Alpha,SLO,slo.png,93.1,128.5,0.4,123.4,126.6,250.0,17.5,18.0,17.0,18.0,17.5"},
      {"scores do not follow the run", JumperAfterRunTwo(), false,
       "3,5,17,\xC5\xBDiga Alpha,SLO,slo.png,92.5,131.0,-1.2,123.4,126.6,250.0,18.5,18.0,18.5,19.0,18.5"},
      {"empty run-2 texts", Jumper(), true,
       "3,0,17,\xC5\xBDiga Alpha,SLO,slo.png,,,,123.4,0.0,123.4,,,,,"},
      {"comma in a name is not quoted", comma, false,
       "3,5,17,Kowalski, Jan,SLO,slo.png,92.5,131.0,-1.2,123.4,0.0,123.4,18.5,18.0,18.5,19.0,18.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window.run2 = c.run2;
    ASSERT_TRUE(Save(c.record, PlayerFile::Current));
    // The same target is overwritten by each case, so a leftover from a longer line before it
    // would show here.
    EXPECT_EQ(Bytes("Current.csv"), Utf16LeFile(kHeader + c.dataLine + "\n"));
    EXPECT_FALSE(Exists("tmp.csv"));
    EXPECT_FALSE(Exists("Last.csv"));
  }
  EXPECT_EQ(errorText, u"untouched");
}

TEST_F(TitlerFilesTest, FileStartsWithMarkAndEndsWithTheSecondLineEnd) {
  ASSERT_TRUE(Save(Jumper(), PlayerFile::Last));
  const std::string bytes = Bytes("Last.csv");
  // 26 bytes are the mark and the 12 two-byte units of "Pos,Rank,BIP". The length must be given
  // because the literal contains zero bytes.
  EXPECT_EQ(bytes.substr(0, 2 + 24), std::string("\xFF\xFEP\0o\0s\0,\0R\0a\0n\0k\0,\0B\0I\0P\0", 26));
  const std::string lineEnd("\r\0\n\0", 4);
  EXPECT_EQ(bytes.substr(bytes.size() - 4), lineEnd);
  size_t lineEnds = 0;
  for (size_t at = bytes.find(lineEnd); at != std::string::npos; at = bytes.find(lineEnd, at + 1)) ++lineEnds;
  // One line end after the header and one after the data line, with nothing behind it.
  EXPECT_EQ(lineEnds, 2u);
  EXPECT_FALSE(Exists("Current.csv"));
}

TEST_F(TitlerFilesTest, EmptySettingWritesIntoTheCurrentDirectory) {
  resultPath.clear();
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  const bool saved = Save(Jumper(), PlayerFile::Current);
  // The current directory belongs to the whole process, so it is restored before the assertion,
  // which would leave the test early on failure.
  fs::current_path(before);
  ASSERT_TRUE(saved);
  EXPECT_EQ(Bytes("Current.csv").substr(0, 2), "\xFF\xFE");
}

TEST_F(TitlerFilesTest, ReplacesAnExistingTargetWithoutItEverDisappearing) {
  WriteBytes(dir.path() / "Current.csv", "old");
  const std::string target = dir.str("Current.csv");
  // Shared with the reader thread, hence atomic.
  std::atomic<bool> done{false};
  std::atomic<int> missing{0};
  std::thread reader([&] {
    while (!done) {
      // Counts the moments when the target name does not exist, as would happen if the old file
      // were deleted before the new one took its place.
      if (::access(target.c_str(), F_OK) != 0) ++missing;
    }
  });
  for (int i = 0; i < 300; ++i) {
    window.run2 = (i % 2) != 0;
    // Leaves the loop instead of asserting: returning with the thread still joinable would end the
    // whole program. The failure shows afterwards in errorText.
    if (!Save(JumperAfterRunTwo(), PlayerFile::Current)) break;
  }
  done = true;
  reader.join();
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(errorText, u"untouched");
  EXPECT_EQ(Bytes("Current.csv").substr(0, 2), "\xFF\xFE");
  EXPECT_FALSE(Exists("tmp.csv"));
}

TEST_F(TitlerFilesTest, TargetThatCannotBeReplacedIsAFailedWrite) {
  // A folder that is not empty cannot be replaced by the renamed file, so the failure comes after
  // tmp.csv was written.
  fs::create_directories(dir.path() / "Current.csv" / "held");
  window.run2 = true;
  EXPECT_FALSE(Save(JumperAfterRunTwo(), PlayerFile::Current));
  EXPECT_EQ(errorText, CantWriteMessage(dir.u16("Current.csv"), EISDIR));
  EXPECT_FALSE(Exists("tmp.csv"));
  EXPECT_TRUE(fs::is_directory(dir.path() / "Current.csv" / "held"));
}

TEST_F(TitlerFilesTest, PlantedLinksAreNeverWrittenThrough) {
  // A link at the temporary name, to a file and to nowhere: the write
  // replaces the link itself, the file it points to keeps its bytes, and
  // the target ends up a plain file.
  for (const char* pointsTo : {"victim", "absent"}) {
    SCOPED_TRACE(pointsTo);
    WriteBytes(dir.path() / "victim", "victim");
    // Clears the name first, because create_symlink fails if something is already there.
    fs::remove(dir.path() / "tmp.csv");
    fs::create_symlink(dir.path() / pointsTo, dir.path() / "tmp.csv");
    ASSERT_TRUE(Save(Jumper(), PlayerFile::Current)) << Narrow(errorText);
    EXPECT_EQ(Bytes("victim"), "victim");
    // Writing through a link to nowhere would have created this file.
    EXPECT_FALSE(Exists("absent"));
    EXPECT_FALSE(fs::is_symlink(dir.path() / "Current.csv"));
    EXPECT_EQ(Bytes("Current.csv").substr(0, 2), "\xFF\xFE");
    EXPECT_FALSE(Exists("tmp.csv"));
  }
  // A stale temporary file is replaced, not appended to.
  WriteBytes(dir.path() / "tmp.csv", std::string(5000, 'x'));
  // The 5000 old bytes exceed the new content, so a file that was not emptied would differ from
  // Current.csv, which was saved from the same record.
  ASSERT_TRUE(Save(Jumper(), PlayerFile::Last));
  EXPECT_EQ(Bytes("Last.csv"), Bytes("Current.csv"));
}

TEST_F(TitlerFilesTest, NewFilesGetTheUsualModeLessTheUmask) {
  // The mask applies to the whole process and is put back before the assertion. Mode 0666 less 027
  // leaves 0640: read and write for the owner, read for the group.
  const mode_t old = ::umask(027);
  const bool saved = Save(Jumper(), PlayerFile::Current);
  ::umask(old);
  ASSERT_TRUE(saved);
  EXPECT_EQ(fs::status(dir.path() / "Current.csv").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(TitlerFilesTest, LineBreaksInATextNeverAddALine) {
  PlayerRecord r = Jumper();
  // CR and LF each turn into one blank, so this gives "92.5  99,RGN" with two blanks. The comma
  // stays and adds a column, but not a line.
  r.Speed[0] = u"92.5\r\n99,RGN";
  r.Name = u"Two\nLines";
  r.Referee[0][4] = u"\r";
  ASSERT_TRUE(Save(r, PlayerFile::Current));
  EXPECT_EQ(Bytes("Current.csv"),
            Utf16LeFile(std::string(kHeader) + "3,5,17,Two Lines,SLO,slo.png,92.5  99,RGN,131.0,-1.2,123.4,0.0,123.4,"
                                               "18.5,18.0,18.5,19.0, \n"));
}

TEST_F(TitlerFilesTest, MissingResultFolderReportsTheTemporaryNameAndErrorTwo) {
  resultPath = dir.u16("missing/Result.csv");
  EXPECT_FALSE(Save(Jumper(), PlayerFile::Current));
  // The message names the temporary file, because that is the first one the save tries to create.
  EXPECT_EQ(errorText, u"Can't create file '" + dir.u16("missing/tmp.csv") + u"'\r\nError = 2.");
}

TEST_F(TitlerFilesTest, ReadOnlyFolderKeepsTheOldFile) {
  if (test::RunningAsRoot()) GTEST_SKIP() << "root is never denied access";
  WriteBytes(dir.path() / "Last.csv", "old");
  PlayerRecord last = Jumper();
  // The state keeps a pointer to this local record, which must stay alive until the click has been
  // handled.
  state.Last = &last;
  fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
  SaveAsLastClicked(state, resultPath, window);
  // Write access is restored before the checks, so that the old file can be read and the folder
  // can be cleaned up even if one of them fails.
  fs::permissions(dir.path(), fs::perms::owner_all);

  ASSERT_EQ(window.messages.size(), 1u);
  EXPECT_EQ(window.messages[0].text, u"Can't create file '" + dir.u16("tmp.csv") + u"'\r\nError = 13.");
  EXPECT_EQ(window.messages[0].caption, u"Save Last Player Info");
  EXPECT_EQ(window.messages[0].icon, MessageIcon::Error);
  EXPECT_EQ(Bytes("Last.csv"), "old");
}

TEST_F(TitlerFilesTest, TemporaryNameInTheWayKeepsTheOldFile) {
  // Works as root too: a folder where tmp.csv should go cannot be opened.
  WriteBytes(dir.path() / "Last.csv", "old");
  fs::create_directory(dir.path() / "tmp.csv");
  PlayerRecord last = Jumper();
  state.Last = &last;
  SaveAsLastClicked(state, resultPath, window);

  ASSERT_EQ(window.messages.size(), 1u);
  EXPECT_EQ(window.messages[0].text, CantCreateMessage(dir.u16("tmp.csv"), EISDIR));
  EXPECT_EQ(window.messages[0].caption, u"Save Last Player Info");
  EXPECT_EQ(window.messages[0].icon, MessageIcon::Error);
  EXPECT_EQ(Bytes("Last.csv"), "old");
}

TEST_F(TitlerFilesTest, FailedWriteIsAFailureAndLeavesTheTargetAsItWas) {
  // tmp.csv is created, but the writes stop past 100 bytes as on a full disk.
  WriteBytes(dir.path() / "Current.csv", "old");
  // The header alone is longer than 100 bytes, so writing fails after tmp.csv was created, and the
  // message says "write" instead of "create".
  const auto shown = test::RunWithFileSizeLimit(100, [&] {
    const bool saved = Save(Jumper(), PlayerFile::Current);
    return std::string(saved ? "saved" : "failed") + "|" + Narrow(errorText);
  });
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(*shown, "failed|" + Narrow(CantWriteMessage(dir.u16("tmp.csv"), EFBIG)));
  // The partly written temporary file is removed, and the target was not touched because the
  // rename comes last.
  EXPECT_FALSE(Exists("tmp.csv"));
  EXPECT_EQ(Bytes("Current.csv"), "old");
}

// state.Last is not set here; without a last jumper the click shows no message and creates no
// file.
TEST_F(TitlerFilesTest, SaveAsLastWithoutALastJumperDoesNothing) {
  SaveAsLastClicked(state, resultPath, window);
  EXPECT_TRUE(window.messages.empty());
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST_F(TitlerFilesTest, SaveAsLastWritesTheLastJumperWithTheRunCheckedNow) {
  PlayerRecord last = JumperAfterRunTwo();
  state.Last = &last;
  // Run two is chosen just before the click, and its rank, speed and marks appear in the file,
  // since the record itself stores no selected run.
  window.run2 = true;
  SaveAsLastClicked(state, resultPath, window);
  EXPECT_TRUE(window.messages.empty());
  EXPECT_EQ(Bytes("Last.csv"),
            Utf16LeFile(std::string(kHeader) +
                        "3,2,17,\xC5\xBDiga Alpha,SLO,slo.png,93.1,128.5,0.4,123.4,126.6,250.0,17.5,18.0,17.0,18.0,17.5\n"));
}

}  // namespace
}  // namespace kv
