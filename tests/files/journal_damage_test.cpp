// A damaged journal is never lost, never overwritten and never read as an
// empty start: the newest whole generation is restored, the damaged one is
// kept under its date and reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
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

class JournalDamageTest : public test::JournalRig {
 protected:
  // Two generations: the first with records "a" and "b", the newest (one
  // competitor more) with "c" and "d".
  void SetUp() override {
    JournalWriter writer(Folder(), Clock());
    ASSERT_TRUE(writer.Snapshot(state, 1, false));
    ASSERT_TRUE(writer.Append(1, "a"));
    ASSERT_TRUE(writer.Append(1, "b"));
    firstPlayers = List();
    state.Players.push_back(test::Player().Race(2).Pos(2).Bib(4).Name(u"Late Entry"));
    ASSERT_TRUE(writer.Snapshot(state, 2, true));
    ASSERT_TRUE(writer.Append(1, "c"));
    ASSERT_TRUE(writer.Append(1, "d"));
    ASSERT_TRUE(writer.WaitUntilWritten(std::chrono::seconds(5)));
    for (const std::string& name : FolderEntries()) original[name] = ReadBytes(File(name));
    ASSERT_EQ(original.size(), 4u);
  }

  // Puts the two generations back, with changes: a name mapped to
  // "(none)" is left out.
  void Lay(const std::map<std::string, std::string>& changes) {
    fs::remove_all(File(""));
    fs::create_directories(File(""));
    for (const auto& [name, bytes] : original) {
      const auto change = changes.find(name);
      if (change == changes.end()) {
        WriteBytes(File(name), bytes);
      } else if (change->second != "(none)") {
        WriteBytes(File(name), change->second);
      }
    }
  }

  // Every file's bytes in the folder, whatever its name.
  std::vector<std::string> AllBytes() const {
    std::vector<std::string> all;
    for (const std::string& name : FolderEntries()) all.push_back(ReadBytes(File(name)));
    std::sort(all.begin(), all.end());
    return all;
  }

  static std::vector<std::string> Payloads(const JournalContents& contents) {
    std::vector<std::string> payloads;
    for (const JournalRecord& record : contents.records) payloads.push_back(record.payload);
    return payloads;
  }

  std::map<std::string, std::string> original;
  std::vector<PlayerRecord> firstPlayers;
};

enum class Expect {
  Newest,            // the newest generation, whole, nothing damaged
  NewestNoRecords,   // its snapshot; its log is damaged and kept
  NewestCut,         // its snapshot; its log was cut while it was made
  Previous,          // the newest is damaged and kept; the one before restored
  Nothing,           // nothing whole: all of it kept, damage reported
};

TEST_F(JournalDamageTest, NewestWholeGenerationIsRestoredAndTheDamagedOneKept) {
  const std::string snapshot = original["competition.snapshot"];
  const std::string log = original["competition.log"];
  struct Case {
    std::string name;
    std::map<std::string, std::string> changes;
    Expect expect;
  };
  std::vector<Case> cases = {{"untouched", {}, Expect::Newest}};
  for (size_t at = 0; at < snapshot.size(); ++at) {
    for (const char flip : {'\x01', '\x80'}) {
      std::string damaged = snapshot;
      damaged[at] = static_cast<char>(damaged[at] ^ flip);
      cases.push_back({"snapshot byte " + std::to_string(at) + " ^ " + std::to_string(flip & 0xFF),
                       {{"competition.snapshot", damaged}}, Expect::Previous});
    }
  }
  for (size_t cut = 0; cut < snapshot.size(); cut += 3) {
    cases.push_back({"snapshot cut at " + std::to_string(cut), {{"competition.snapshot", snapshot.substr(0, cut)}},
                     Expect::Previous});
  }
  for (size_t at = 0; at < kJournalStopMarkOffset; ++at) {
    std::string damaged = log;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x10);
    cases.push_back({"log header byte " + std::to_string(at), {{"competition.log", damaged}}, Expect::NewestNoRecords});
  }
  for (size_t cut = 0; cut < kJournalLogStartBytes; ++cut) {
    cases.push_back({"log cut at " + std::to_string(cut), {{"competition.log", log.substr(0, cut)}}, Expect::NewestCut});
  }
  cases.push_back({"snapshot gone, log left", {{"competition.snapshot", "(none)"}}, Expect::Previous});
  cases.push_back({"both snapshots damaged",
                   {{"competition.snapshot", snapshot.substr(0, 100)},
                    {"competition.previous.snapshot", "\xFF\xFE#"}},
                   Expect::Nothing});
  cases.push_back({"only logs",
                   {{"competition.snapshot", "(none)"}, {"competition.previous.snapshot", "(none)"}},
                   Expect::Nothing});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lay(c.changes);
    const std::vector<std::string> before = AllBytes();
    const JournalRead read = ReadJournal(Folder());
    ASSERT_TRUE(read.contents.has_value() || read.damaged) << "a silent empty start";
    EXPECT_EQ(AllBytes(), before) << "a file lost or changed";
    const bool damaged = c.expect == Expect::NewestNoRecords || c.expect == Expect::Previous || c.expect == Expect::Nothing;
    ASSERT_EQ(read.damaged, damaged);
    if (damaged) {
      EXPECT_TRUE(read.keptName.starts_with(u"competition-")) << Utf16ToUtf8(read.keptName);
      EXPECT_EQ(read.moveError, 0);
      EXPECT_GT(read.damagedTimeMs, 0);
      // Set aside: the next read finds no damage.
      const JournalRead again = ReadJournal(Folder());
      EXPECT_FALSE(again.damaged);
      EXPECT_EQ(again.contents.has_value(), read.contents.has_value());
      const std::vector<KeptJournal> kept = ListKeptJournals(Folder());
      ASSERT_EQ(kept.size(), 1u);
      EXPECT_EQ(kept[0].name, read.keptName);
      EXPECT_EQ(kept[0].ending, JournalEnding::Damaged);
    }
    switch (c.expect) {
      case Expect::Newest:
        ASSERT_TRUE(read.contents.has_value());
        EXPECT_EQ(read.contents->players.size(), 4u);
        EXPECT_EQ(Payloads(*read.contents), (std::vector<std::string>{"c", "d"}));
        break;
      case Expect::NewestNoRecords:
      case Expect::NewestCut:
        ASSERT_TRUE(read.contents.has_value());
        EXPECT_EQ(read.contents->players.size(), 4u);
        EXPECT_EQ(read.contents->extras.raceItem, 2);
        EXPECT_TRUE(read.contents->records.empty());
        break;
      case Expect::Previous:
        ASSERT_TRUE(read.contents.has_value());
        EXPECT_TRUE(List(read.contents->players) == firstPlayers);
        EXPECT_EQ(read.contents->extras.raceItem, 1);
        EXPECT_EQ(Payloads(*read.contents), (std::vector<std::string>{"a", "b"}));
        break;
      case Expect::Nothing:
        EXPECT_FALSE(read.contents.has_value());
        break;
    }
  }
}

// The damaged journal is named after its own time, which the restore
// question gives, and reads back as a kept journal once repaired by hand.
TEST_F(JournalDamageTest, DamagedJournalIsNamedAfterItsOwnTime) {
  const int64_t damagedMs = 1'797'500'000'000;
  Lay({{"competition.snapshot", original["competition.snapshot"].substr(0, 40)}});
  const auto when = fs::file_time_type::clock::now() +
                    std::chrono::duration_cast<fs::file_time_type::duration>(
                        std::chrono::milliseconds(damagedMs - WallClockMilliseconds()));
  fs::last_write_time(File("competition.snapshot"), when);
  fs::last_write_time(File("competition.log"), when - std::chrono::hours(1));
  const JournalRead read = ReadJournal(Folder());
  ASSERT_TRUE(read.damaged);
  EXPECT_NEAR(static_cast<double>(read.damagedTimeMs), static_cast<double>(damagedMs), 2000.0);
  const std::string kept = "competition-" + Utf16ToUtf8(LocalTimeStamp(read.damagedTimeMs / 1000));
  EXPECT_EQ(Utf16ToUtf8(read.keptName), kept);
  EXPECT_EQ(ReadBytes(File(kept + ".damaged.snapshot")), original["competition.snapshot"].substr(0, 40));
  EXPECT_EQ(ReadBytes(File(kept + ".damaged.log")), original["competition.log"]);
  EXPECT_FALSE(ReadKeptJournal(Folder(), read.keptName).has_value());
  WriteBytes(File(kept + ".damaged.snapshot"), original["competition.snapshot"]);
  const std::optional<JournalContents> repaired = ReadKeptJournal(Folder(), read.keptName);
  ASSERT_TRUE(repaired.has_value());
  EXPECT_EQ(Payloads(*repaired), (std::vector<std::string>{"c", "d"}));
}

// A damaged journal that could not be set aside is never written over: a
// new writer takes a new name.
TEST_F(JournalDamageTest, WriterNeverWritesOverADamagedJournal) {
  Lay({{"competition.snapshot", "damaged"}});
  const std::vector<std::string> before = AllBytes();
  {
    JournalWriter writer(Folder(), Clock());
    ASSERT_TRUE(writer.Snapshot(state, 7, false));
    ASSERT_TRUE(writer.Append(1, "new"));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(writer.Snapshot(state, 8 + i, false));
  }
  for (const auto& [name, bytes] : original) {
    if (name != "competition.snapshot") {
      EXPECT_EQ(ReadBytes(File(name)), bytes) << name;
    }
  }
  EXPECT_EQ(ReadBytes(File("competition.snapshot")), "damaged");
  EXPECT_EQ(FreeJournalName(Folder()), u"competition_3");
  const JournalRead read = ReadJournal(Folder());
  ASSERT_TRUE(read.contents.has_value());
  EXPECT_EQ(read.contents->name, u"competition_2");
  EXPECT_EQ(read.contents->extras.raceItem, 10);
  EXPECT_TRUE(read.damaged);
}

}  // namespace
}  // namespace kv
