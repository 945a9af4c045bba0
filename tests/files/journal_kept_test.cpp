// Kept journals: set aside with how they ended, listed newest first, read
// back, pruned; the folder's lock.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "files/journal.h"
#include "files/journal_rig.h"
#include "platform/clock.h"
#include "text/utf.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::WriteBytes;

// Exercises what happens to a journal once it is no longer the live one. The tests write small
// journals whose race item and single record carry the same number, so a journal read back shows
// which one it was. They then move them aside, or lay files down under kept names, and set the
// file times by hand, since listing and pruning go by those times. The last two tests cover a move
// that fails and the lock that gives the folder one owner.
class JournalKeptTest : public test::JournalRig {
 protected:
  // The tests read the record back without waiting for the disk, so they rely on the writer having
  // finished it by the time it is destroyed here. A failed ASSERT only leaves this helper; the
  // test itself runs on.
  void WriteJournal(int32_t raceItem, const std::u16string& folder) {
    JournalWriter writer(folder, Clock());
    ASSERT_TRUE(writer.Snapshot(state, raceItem, false));
    ASSERT_TRUE(writer.Append(1, "record of " + std::to_string(raceItem)));
  }
  void WriteJournal(int32_t raceItem) { WriteJournal(raceItem, Folder()); }

  // The file clock's epoch need not be that of the wall clock, so the time is carried over as a
  // distance from now: a time one day back becomes an offset of -86,400,000 ms. The two clocks are
  // read one after the other, hence the 2000 ms tolerance where times are compared.
  static void SetTime(const fs::path& path, int64_t ms) {
    const auto offset = std::chrono::duration_cast<fs::file_time_type::duration>(
        std::chrono::milliseconds(ms - WallClockMilliseconds()));
    fs::last_write_time(path, fs::file_time_type::clock::now() + offset);
  }
  // Gives every file of the kept journal name the time ms.
  void SetKeptTime(const std::u16string& name, int64_t ms) const {
    for (const auto& entry : fs::directory_iterator(File(""))) {
      // The dot ends the name, so a longer name that merely begins the same is not touched.
      // Subfolders are not entered.
      if (entry.path().filename().u16string().starts_with(name + u".")) SetTime(entry.path(), ms);
    }
  }
  static std::vector<std::string> Names(const std::vector<KeptJournal>& kept) {
    std::vector<std::string> names;
    for (const KeptJournal& k : kept) names.push_back(Utf16ToUtf8(k.name));
    return names;
  }
};

TEST_F(JournalKeptTest, EveryKeptJournalIsListedNewestFirstAndReadsBack) {
  const int64_t day = 86'400'000;
  int error = 0;
  std::u16string exitName, asideName, stoppedName;
  WriteJournal(1);
  // The times handed over rise from exit to stopped, while the file times set further down run
  // aside, stopped, exit from the newest back. A listing sorted by the wrong one fails.
  ASSERT_TRUE(SetJournalAside(Folder(), nowMs, JournalEnding::Exit, error, &exitName)) << error;
  WriteJournal(2);
  ASSERT_TRUE(SetJournalAside(Folder(), nowMs + day, JournalEnding::SetAside, error, &asideName)) << error;
  WriteJournal(3);
  ASSERT_TRUE(SetJournalAside(Folder(), nowMs + 2 * day, JournalEnding::Stopped, error, &stoppedName)) << error;
  // What an older version kept: a journal aside without an ending, and the
  // last clean one in last/.
  WriteJournal(4);
  // With no ending between the name and the extension, this one must be listed as Unknown.
  fs::rename(File("competition.snapshot"), File("competition-20261101-101010.snapshot"));
  fs::rename(File("competition.log"), File("competition-20261101-101010.log"));
  WriteJournal(5, dir.u16("state/journal/last"));
  // A file of some other kind is no journal.
  WriteBytes(File("competition-notes.txt"), "x");
  // The order is the files' own time, not the names'.
  SetKeptTime(exitName, nowMs - 3 * day);
  SetKeptTime(asideName, nowMs - 1 * day);
  SetKeptTime(stoppedName, nowMs - 2 * day);
  SetKeptTime(u"competition-20261101-101010", nowMs - 4 * day);
  // These lie in a subfolder, which SetKeptTime does not reach. The newest time puts them first in
  // the list.
  for (const char* file : {"last/competition.snapshot", "last/competition.log"}) SetTime(File(file), nowMs);

  const std::vector<KeptJournal> kept = ListKeptJournals(Folder());
  ASSERT_EQ(Names(kept), (std::vector<std::string>{"last", Utf16ToUtf8(asideName), Utf16ToUtf8(stoppedName),
                                                   Utf16ToUtf8(exitName), "competition-20261101-101010"}));
  // The three arrays follow the listed order: slot 1 is the one set aside, with race item 2 and an
  // age of one day. The journal in last/ counts as a clean exit.
  const JournalEnding endings[] = {JournalEnding::Exit, JournalEnding::SetAside, JournalEnding::Stopped,
                                   JournalEnding::Exit, JournalEnding::Unknown};
  const int32_t raceItems[] = {5, 2, 3, 1, 4};
  const int64_t ageDays[] = {0, 1, 2, 3, 4};
  for (size_t i = 0; i < kept.size(); ++i) {
    SCOPED_TRACE(Utf16ToUtf8(kept[i].name));
    EXPECT_EQ(kept[i].ending, endings[i]);
    EXPECT_NEAR(static_cast<double>(kept[i].timeMs), static_cast<double>(nowMs - ageDays[i] * day), 2000.0);
    const std::optional<JournalContents> read = ReadKeptJournal(Folder(), kept[i].name);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->extras.raceItem, raceItems[i]);
    ASSERT_EQ(read->records.size(), 1u);
    EXPECT_EQ(read->records[0].payload, "record of " + std::to_string(raceItems[i]));
  }
  EXPECT_FALSE(ReadKeptJournal(Folder(), u"competition-20000101-000000").has_value());
  EXPECT_FALSE(ReadJournal(Folder()).contents.has_value()) << "kept ones are not the live one";
}

TEST_F(JournalKeptTest, PruningKeepsTheFiftyNewestWithinSixtyDays) {
  WriteJournal(0);
  const std::string snapshot = ReadBytes(File("competition.snapshot"));
  const int64_t hour = 3'600'000;
  const int64_t day = 24 * hour;
  // Both limits add up: in "both", 52 young ones lose 2 to the limit of fifty and the single old
  // one goes for its age, 3 in all.
  const struct {
    std::string name;
    int young;  // kept journals an hour apart, from now back
    int old;    // and these beyond 60 days
    size_t removed;
  } cases[] = {
      {"few", 10, 0, 0},
      {"too old", 10, 2, 2},
      {"too many", 53, 0, 3},
      {"both", 52, 1, 3},
      {"exactly fifty", 50, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(File(""));
    fs::create_directories(File(""));
    std::vector<std::string> expected;
    for (int i = 0; i < c.young + c.old; ++i) {
      // Counting from 100000 keeps six digits. Names rise with i while times fall, so name order
      // is the reverse of newest first.
      const std::string name = "competition-20261201-" + std::to_string(100000 + i);
      WriteBytes(File(name + ".aside.snapshot"), snapshot);
      WriteBytes(File(name + ".aside.log"), "log");
      // Old ones start past 61 days, clear of the 60-day edge; the oldest young one is only 52
      // hours back.
      const int64_t at = i < c.young ? nowMs - i * hour : nowMs - 61 * day - i * hour;
      SetKeptTime(Utf8ToUtf16(name), at);
      if (i < c.young && i < 50) expected.push_back(name);
    }
    EXPECT_EQ(PruneKeptJournals(Folder(), nowMs), c.removed);
    EXPECT_EQ(Names(ListKeptJournals(Folder())), expected);
    EXPECT_EQ(FolderEntries().size(), 2 * expected.size()) << "each removed with both its files";
  }
}

// A journal that cannot be moved stays where it is, the caller hears why,
// and the next journal takes a name of its own. Here the kept names do not
// fit the system's longest path; the live ones do.
TEST_F(JournalKeptTest, FailedMoveIsReportedAndTheNextJournalTakesAnotherName) {
  std::string deep = dir.str();
  // The folder path ends at exactly 4056 characters, in parts of at most 200 because a single name
  // has its own limit. "/competition.snapshot" adds 21 and fits; a kept name with its stamp,
  // ".aside" and ".snapshot" adds 43, which makes 4099.
  while (deep.size() < 4096 - 40) {
    deep += "/" + std::string(std::min<size_t>(200, 4096 - 40 - deep.size() - 1), 'd');
  }
  std::error_code made;
  fs::create_directories(deep, made);
  if (made) GTEST_SKIP() << "no such deep folders here: " << made.message();
  const std::u16string folder = Utf8ToUtf16(deep);
  WriteJournal(1, folder);
  const std::string snapshot = ReadBytes(deep + "/competition.snapshot");
  int error = 0;
  EXPECT_FALSE(SetJournalAside(folder, nowMs, JournalEnding::SetAside, error));
  EXPECT_EQ(error, ENAMETOOLONG);
  EXPECT_EQ(ReadBytes(deep + "/competition.snapshot"), snapshot);

  const std::u16string name = FreeJournalName(folder);
  EXPECT_EQ(name, u"competition_2");
  JournalWriterOptions options;
  options.name = name;
  {
    JournalWriter writer(folder, Clock(), options);
    ASSERT_TRUE(writer.Snapshot(state, 2, false));
    // The second snapshot starts another generation, which must also stay under the new name and
    // leave the old files alone.
    ASSERT_TRUE(writer.Snapshot(state, 3, false));
    ASSERT_TRUE(writer.Append(1, "new"));
  }
  EXPECT_EQ(ReadBytes(deep + "/competition.snapshot"), snapshot);
  // The newest of the two is the one to restore, and to write on under its
  // name.
  const JournalRead read = ReadJournal(folder);
  ASSERT_TRUE(read.contents.has_value());
  EXPECT_EQ(read.contents->name, u"competition_2");
  EXPECT_EQ(read.contents->extras.raceItem, 3);
}

TEST_F(JournalKeptTest, FolderLockKeepsASecondOwnerOut) {
  JournalFolderLock first;
  JournalFolderLock second;
  int error = 0;
  ASSERT_EQ(first.TryAcquire(Folder(), error), JournalFolderLock::Result::Held) << error;
  EXPECT_TRUE(fs::is_directory(File("")));
  // Both locks live in one process, so the lock has to hold between two objects and not just
  // between two programs.
  EXPECT_EQ(second.TryAcquire(Folder(), error), JournalFolderLock::Result::HeldByAnother);
  EXPECT_FALSE(second.Held());
  first.Release();
  EXPECT_EQ(second.TryAcquire(Folder(), error), JournalFolderLock::Result::Held) << error;
  // The lock's file is no journal.
  EXPECT_FALSE(ReadJournal(Folder()).damaged);
  EXPECT_TRUE(ListKeptJournals(Folder()).empty());
  WriteBytes(dir.path() / "file", "x");
  JournalFolderLock third;
  // A plain file stands where a parent folder is needed, so the folder cannot be made. That must
  // come back as Failed with its error, not as another owner.
  EXPECT_EQ(third.TryAcquire(dir.u16("file/journal"), error), JournalFolderLock::Result::Failed);
  EXPECT_EQ(error, ENOTDIR);
}

}  // namespace
}  // namespace kv
