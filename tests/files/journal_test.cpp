#include "files/journal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "files/journal_rig.h"
#include "files/project_file.h"
#include "platform/clock.h"
#include "text/utf.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::WriteBytes;

class JournalTest : public test::JournalRig {
 protected:
  // A journal of the rig's competition and these records, written and
  // closed; the records as they were stamped.
  std::vector<JournalRecord> WriteJournal(const std::vector<std::pair<uint8_t, std::string>>& appends) {
    JournalWriter writer(Folder(), Clock());
    EXPECT_TRUE(writer.Snapshot(state, 3, true)) << Utf16ToUtf8(writer.ErrorText());
    std::vector<JournalRecord> written;
    for (const auto& [kind, payload] : appends) {
      EXPECT_TRUE(writer.Append(kind, payload));
      written.push_back({kind, nowMs, payload});
    }
    return written;
  }

  static const std::vector<std::pair<uint8_t, std::string>>& SomeRecords() {
    static const std::vector<std::pair<uint8_t, std::string>> records = {
        {1, "$BibCurrent:12;"},
        {0, ""},
        {255, std::string("\x00\xFF\x00\r\n\xFF", 6)},
        {7, std::string(300, '\0')},
        {2, "$Distance:101.5;"},
        {2, "x"},
    };
    return records;
  }
};

TEST_F(JournalTest, ReadsBackTheSnapshotAndEveryRecord) {
  std::vector<JournalRecord> written;
  {
    JournalWriter writer(Folder(), Clock());
    EXPECT_FALSE(writer.Append(1, "before any snapshot"));
    EXPECT_TRUE(writer.On());
    EXPECT_FALSE(fs::exists(File("")));
    ASSERT_TRUE(writer.Snapshot(state, 3, true)) << Utf16ToUtf8(writer.ErrorText());
    const int64_t snapshotMs = nowMs - 250;  // the header took the last tick
    for (const auto& [kind, payload] : SomeRecords()) {
      ASSERT_TRUE(writer.Append(kind, payload));
      written.push_back({kind, nowMs, payload});
    }
    // No sync, no close: what was appended is readable as a killed
    // process would leave it.
    const std::optional<JournalContents> read = ReadJournal(Folder());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(List(read->players), List());
    EXPECT_EQ(read->extras.raceItem, 3);
    EXPECT_TRUE(read->extras.run2);
    // Last, Current and OnHill are the first, second and third competitor.
    EXPECT_EQ(read->extras.last, 0);
    EXPECT_EQ(read->extras.current, 1);
    EXPECT_EQ(read->extras.onHill, 2);
    EXPECT_EQ(read->extras.timeMs, snapshotMs);
    EXPECT_EQ(read->extras.generation, writer.Generation());
    EXPECT_EQ(read->records, written);
    EXPECT_EQ(read->lastTimeMs, written.back().timeMs);
    EXPECT_EQ(read->droppedBytes, 0u);
    EXPECT_EQ(writer.LogBytes(), fs::file_size(File("competition.log")));
  }
  EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"competition.log", "competition.snapshot"}));
  EXPECT_EQ(ReadJournal(Folder())->records, written);
}

TEST_F(JournalTest, NoneOfCurrentLastOnHillIsMinusOne) {
  state.Current = state.Last = state.OnHill = nullptr;
  WriteJournal({});
  const auto read = ReadJournal(Folder());
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->extras.current, -1);
  EXPECT_EQ(read->extras.last, -1);
  EXPECT_EQ(read->extras.onHill, -1);
  EXPECT_TRUE(read->records.empty());
  EXPECT_EQ(read->lastTimeMs, read->extras.timeMs);
}

TEST_F(JournalTest, SnapshotOpensAsAProjectFile) {
  WriteJournal({});
  CompetitionState loaded;
  std::u16string error;
  ASSERT_TRUE(LoadProject(loaded, dir.u16("state/journal/competition.snapshot"), error, [] {}))
      << Utf16ToUtf8(error);
  EXPECT_EQ(List(loaded.Players), List());
}

// A crash cuts the log anywhere: every cut keeps exactly the records that
// were whole, and never refuses the journal.
TEST_F(JournalTest, CutLogKeepsTheWholeRecordsBeforeTheCut) {
  const std::vector<JournalRecord> written = WriteJournal(SomeRecords());
  const std::string log = ReadBytes(File("competition.log"));
  // Where each record ends, from the end backwards.
  std::vector<size_t> ends{log.size()};
  for (size_t i = written.size(); i-- > 0;) ends.insert(ends.begin(), ends.front() - 17 - written[i].payload.size());
  // Cuts in the header, and in each of the last three records.
  std::vector<size_t> cuts;
  for (size_t cut = 0; cut < ends.front(); ++cut) cuts.push_back(cut);
  for (size_t cut = ends[ends.size() - 4]; cut < log.size(); ++cut) cuts.push_back(cut);
  for (const size_t cut : cuts) {
    WriteBytes(File("competition.log"), log.substr(0, cut));
    const auto read = ReadJournal(Folder());
    ASSERT_TRUE(read.has_value()) << cut;
    const size_t whole = static_cast<size_t>(std::upper_bound(ends.begin() + 1, ends.end(), cut) - ends.begin() - 1);
    EXPECT_EQ(read->records, std::vector<JournalRecord>(written.begin(), written.begin() + whole)) << cut;
    EXPECT_EQ(read->droppedBytes, cut < ends.front() ? 0 : cut - ends[whole]) << cut;
  }
}

TEST_F(JournalTest, DamagedRecordEndsTheLogThere) {
  const std::vector<JournalRecord> written = WriteJournal(SomeRecords());
  const std::string log = ReadBytes(File("competition.log"));
  // The third record: after the 29-byte header and two records.
  const size_t start = 29 + 17 + written[0].payload.size() + 17 + written[1].payload.size();
  const size_t size = 17 + written[2].payload.size();
  const std::vector<JournalRecord> before(written.begin(), written.begin() + 2);
  for (size_t at = start; at < start + size; ++at) {
    for (const char flip : {'\x01', '\x80', '\xFF'}) {
      std::string damaged = log;
      damaged[at] = static_cast<char>(damaged[at] ^ flip);
      WriteBytes(File("competition.log"), damaged);
      const auto read = ReadJournal(Folder());
      ASSERT_TRUE(read.has_value());
      EXPECT_EQ(read->records, before) << "byte " << at << " flipped by " << int(static_cast<unsigned char>(flip));
    }
  }
  // A power cut can leave the file longer than its data, zero-filled.
  WriteBytes(File("competition.log"), log + std::string(4096, '\0'));
  EXPECT_EQ(ReadJournal(Folder())->records, written);
  EXPECT_EQ(ReadJournal(Folder())->droppedBytes, 4096u);
}

TEST_F(JournalTest, LogOfAnotherGenerationIsIgnored) {
  WriteJournal(SomeRecords());
  const std::string oldLog = ReadBytes(File("competition.log"));
  const std::string oldSnapshot = ReadBytes(File("competition.snapshot"));
  // A later run starts with a clock that went back a day: its snapshot must
  // still never share a generation with the old log.
  nowMs -= 86'400'000;
  state.Players.pop_back();
  state.OnHill = nullptr;
  {
    JournalWriter writer(Folder(), Clock());
    ASSERT_TRUE(writer.Snapshot(state, 0, false));
    ASSERT_TRUE(writer.Append(9, "new"));
  }
  // A crash between the new snapshot's rename and the new log: the old log
  // beside the new snapshot.
  WriteBytes(File("competition.log"), oldLog);
  auto read = ReadJournal(Folder());
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(List(read->players), List());
  EXPECT_TRUE(read->records.empty());
  EXPECT_EQ(read->droppedBytes, 0u);
  // And a newer log behind an older snapshot is no more its own.
  {
    JournalWriter writer(Folder(), Clock());
    ASSERT_TRUE(writer.Snapshot(state, 0, false));
    ASSERT_TRUE(writer.Append(9, "newer"));
  }
  WriteBytes(File("competition.snapshot"), oldSnapshot);
  read = ReadJournal(Folder());
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->players.size(), 3u);
  EXPECT_TRUE(read->records.empty());
}

TEST_F(JournalTest, WithoutAWholeSnapshotThereIsNoJournal) {
  WriteJournal(SomeRecords());
  const std::string snapshot = ReadBytes(File("competition.snapshot"));
  std::vector<std::pair<std::string, std::string>> cases;
  for (size_t cut = 0; cut < snapshot.size(); cut += 5) cases.push_back({"cut at " + std::to_string(cut), snapshot.substr(0, cut)});
  for (size_t at = 2; at < snapshot.size(); at += 11) {
    std::string damaged = snapshot;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x04);
    cases.push_back({"byte " + std::to_string(at) + " changed", damaged});
  }
  cases.push_back({"a project file", test::Utf16LeFile(ProjectLine(state.Players.front()) + u"\n")});
  for (const auto& [name, bytes] : cases) {
    WriteBytes(File("competition.snapshot"), bytes);
    EXPECT_FALSE(ReadJournal(Folder()).has_value()) << name;
  }
  fs::remove(File("competition.snapshot"));
  EXPECT_FALSE(ReadJournal(Folder()).has_value());
  EXPECT_FALSE(ReadJournal(dir.u16("nowhere")).has_value());
  // The snapshot alone is the journal; a lost log means no records.
  WriteBytes(File("competition.snapshot"), snapshot);
  fs::remove(File("competition.log"));
  const auto read = ReadJournal(Folder());
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(List(read->players), List());
  EXPECT_TRUE(read->records.empty());
}

TEST_F(JournalTest, SetAsideMovesBothFilesUnderTheTimeOfDay) {
  WriteJournal(SomeRecords());
  const std::string snapshot = ReadBytes(File("competition.snapshot"));
  const std::string log = ReadBytes(File("competition.log"));
  const int64_t asideMs = nowMs;
  const std::string stamp = Utf16ToUtf8(LocalTimeStamp(asideMs / 1000));
  ASSERT_EQ(stamp.size(), 15u);
  int error = 0;
  ASSERT_TRUE(SetJournalAside(Folder(), asideMs, error)) << error;
  EXPECT_FALSE(ReadJournal(Folder()).has_value());
  EXPECT_EQ(ReadBytes(File("competition-" + stamp + ".snapshot")), snapshot);
  EXPECT_EQ(ReadBytes(File("competition-" + stamp + ".log")), log);

  // Another one within the same second never replaces the first.
  WriteJournal({});
  ASSERT_TRUE(SetJournalAside(Folder(), asideMs, error)) << error;
  EXPECT_EQ(ReadBytes(File("competition-" + stamp + ".log")), log);
  EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"competition-" + stamp + "-2.log",
                                                       "competition-" + stamp + "-2.snapshot",
                                                       "competition-" + stamp + ".log",
                                                       "competition-" + stamp + ".snapshot"}));
  // Nothing to set aside is no failure.
  EXPECT_TRUE(SetJournalAside(Folder(), asideMs, error));
  EXPECT_TRUE(SetJournalAside(dir.u16("nowhere"), asideMs, error));
}

}  // namespace
}  // namespace kv
