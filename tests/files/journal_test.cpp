#include "files/journal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "files/journal_rig.h"
#include "files/project_file.h"
#include "platform/clock.h"
#include "text/crc32.h"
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
    EXPECT_TRUE(writer.Snapshot(state, 3, true, std::string("\x00parser;\xFF", 9))) << Utf16ToUtf8(writer.ErrorText());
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
    const std::string callerState = std::string("\x00\x01;,\r\n\xFE\xFF", 8) + std::string(300, 'p');
    ASSERT_TRUE(writer.Snapshot(state, 3, true, callerState)) << Utf16ToUtf8(writer.ErrorText());
    const int64_t snapshotMs = nowMs;
    for (const auto& [kind, payload] : SomeRecords()) {
      ASSERT_TRUE(writer.Append(kind, payload));
      written.push_back({kind, nowMs, payload});
    }
    // No sync, no close: what was handed over is readable as a killed
    // process would leave it, once the journal's thread wrote it.
    ASSERT_TRUE(writer.WaitUntilWritten(std::chrono::seconds(5)));
    const JournalRead whole = ReadJournal(Folder());
    EXPECT_FALSE(whole.damaged);
    const std::optional<JournalContents>& read = whole.contents;
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->extras.callerState, callerState);
    EXPECT_EQ(read->stoppedAtMs, 0);
    EXPECT_EQ(read->name, u"competition");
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
  EXPECT_EQ(ReadJournal(Folder()).contents->records, written);
}

// A snapshot of the version before the caller's state line still reads,
// with no state.
TEST_F(JournalTest, FirstVersionSnapshotStillReads) {
  WriteJournal(SomeRecords());
  const JournalContents now = *ReadJournal(Folder()).contents;
  std::u16string text = u"#kv-journal 1;";
  text += Utf8ToUtf16(std::to_string(now.extras.generation) + ";3;1;1;0;2;" + std::to_string(now.extras.timeMs) + "\n");
  for (const PlayerRecord& record : state.Players) text += ProjectLine(record) + u"\n";
  // The end line: the CRC over the text as UTF-16LE units.
  std::string units;
  for (const char16_t c : text) {
    units.push_back(static_cast<char>(c & 0xFF));
    units.push_back(static_cast<char>(c >> 8));
  }
  char seal[32];
  std::snprintf(seal, sizeof seal, "#kv-end;3;%08X\n", Crc32(units));
  WriteBytes(File("competition.snapshot"), test::Utf16LeFile(text + Utf8ToUtf16(seal)));
  const JournalRead read = ReadJournal(Folder());
  EXPECT_FALSE(read.damaged);
  ASSERT_TRUE(read.contents.has_value());
  EXPECT_EQ(List(read.contents->players), List());
  EXPECT_EQ(read.contents->extras.callerState, "");
  EXPECT_EQ(read.contents->extras.generation, now.extras.generation);
  EXPECT_EQ(read.contents->records, now.records);
}

TEST_F(JournalTest, NoneOfCurrentLastOnHillIsMinusOne) {
  state.Current = state.Last = state.OnHill = nullptr;
  WriteJournal({});
  const auto read = ReadJournal(Folder()).contents;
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
// A crash cuts the log anywhere: every cut keeps exactly the records that
// were whole, and never refuses the journal or calls it damaged.
TEST_F(JournalTest, CutLogKeepsTheWholeRecordsBeforeTheCut) {
  const std::vector<JournalRecord> written = WriteJournal(SomeRecords());
  const std::string log = ReadBytes(File("competition.log"));
  // Where each record ends, from the end backwards.
  std::vector<size_t> ends{log.size()};
  for (size_t i = written.size(); i-- > 0;) ends.insert(ends.begin(), ends.front() - 17 - written[i].payload.size());
  ASSERT_EQ(ends.front(), kJournalLogStartBytes);
  // Cuts in the header and the stop mark, and in each of the last three
  // records.
  std::vector<size_t> cuts;
  for (size_t cut = 0; cut < ends.front(); ++cut) cuts.push_back(cut);
  for (size_t cut = ends[ends.size() - 4]; cut < log.size(); ++cut) cuts.push_back(cut);
  for (const size_t cut : cuts) {
    WriteBytes(File("competition.log"), log.substr(0, cut));
    const JournalRead read = ReadJournal(Folder());
    EXPECT_FALSE(read.damaged) << cut;
    ASSERT_TRUE(read.contents.has_value()) << cut;
    const size_t whole = static_cast<size_t>(std::upper_bound(ends.begin() + 1, ends.end(), cut) - ends.begin() - 1);
    EXPECT_EQ(read.contents->records, std::vector<JournalRecord>(written.begin(), written.begin() + whole)) << cut;
    if (cut >= ends.front()) {
      EXPECT_EQ(read.contents->droppedBytes, cut - ends[whole]) << cut;
    }
    EXPECT_EQ(read.contents->stoppedAtMs, 0) << cut;
  }
}

TEST_F(JournalTest, DamagedRecordEndsTheLogThere) {
  const std::vector<JournalRecord> written = WriteJournal(SomeRecords());
  const std::string log = ReadBytes(File("competition.log"));
  // The third record: after the log's start and two records.
  const size_t start = kJournalLogStartBytes + 17 + written[0].payload.size() + 17 + written[1].payload.size();
  const size_t size = 17 + written[2].payload.size();
  const std::vector<JournalRecord> before(written.begin(), written.begin() + 2);
  for (size_t at = start; at < start + size; ++at) {
    for (const char flip : {'\x01', '\x80', '\xFF'}) {
      std::string damaged = log;
      damaged[at] = static_cast<char>(damaged[at] ^ flip);
      WriteBytes(File("competition.log"), damaged);
      const auto read = ReadJournal(Folder()).contents;
      ASSERT_TRUE(read.has_value());
      EXPECT_EQ(read->records, before) << "byte " << at << " flipped by " << int(static_cast<unsigned char>(flip));
    }
  }
  // A power cut can leave the file longer than its data, zero-filled.
  WriteBytes(File("competition.log"), log + std::string(4096, '\0'));
  EXPECT_EQ(ReadJournal(Folder()).contents->records, written);
  EXPECT_EQ(ReadJournal(Folder()).contents->droppedBytes, 4096u);
}

TEST_F(JournalTest, LogOfAnotherGenerationIsIgnored) {
  const std::vector<JournalRecord> written = WriteJournal(SomeRecords());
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
  // The old log put back beside the new snapshot.
  WriteBytes(File("competition.log"), oldLog);
  auto read = ReadJournal(Folder()).contents;
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(List(read->players), List());
  EXPECT_TRUE(read->records.empty());
  EXPECT_EQ(read->droppedBytes, 0u);
  // And a newer log behind an older snapshot is no more its own: the old
  // snapshot goes with the old log, now the previous generation's.
  {
    JournalWriter writer(Folder(), Clock());
    ASSERT_TRUE(writer.Snapshot(state, 0, false));
    ASSERT_TRUE(writer.Append(9, "newer"));
  }
  WriteBytes(File("competition.snapshot"), oldSnapshot);
  EXPECT_EQ(ReadBytes(File("competition.previous.log")), oldLog);
  read = ReadJournal(Folder()).contents;
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->players.size(), 3u);
  EXPECT_EQ(read->records, written);
  fs::remove(File("competition.previous.log"));
  read = ReadJournal(Folder()).contents;
  ASSERT_TRUE(read.has_value());
  EXPECT_TRUE(read->records.empty());
}

// The stop mark is written over in place: a mark whole gives the time, one
// torn in the writing still says the journal stopped, and neither costs a
// record behind it.
TEST_F(JournalTest, StopMarkGivesWhenTheJournalStopped) {
  const std::vector<JournalRecord> written = WriteJournal(SomeRecords());
  const std::string log = ReadBytes(File("competition.log"));
  const int64_t stopMs = written.back().timeMs + 5000;
  const std::string mark = JournalStopMark(stopMs);
  ASSERT_EQ(kJournalStopMarkOffset + mark.size(), kJournalLogStartBytes);
  std::string stopped = log;
  stopped.replace(kJournalStopMarkOffset, mark.size(), mark);
  std::string torn = stopped;
  torn[kJournalStopMarkOffset + 8] ^= 0x40;  // a byte of the time, CRC unchanged
  std::string tornCrc = stopped;
  tornCrc[kJournalLogStartBytes - 1] ^= 0x01;
  const struct {
    std::string name;
    std::string bytes;
    int64_t stoppedAtMs;
  } cases[] = {
      {"not stopped", log, 0},
      {"stopped", stopped, stopMs},
      {"time torn", torn, written.back().timeMs},
      {"CRC torn", tornCrc, written.back().timeMs},
  };
  for (const auto& c : cases) {
    WriteBytes(File("competition.log"), c.bytes);
    const JournalRead read = ReadJournal(Folder());
    EXPECT_FALSE(read.damaged) << c.name;
    ASSERT_TRUE(read.contents.has_value()) << c.name;
    EXPECT_EQ(read.contents->stoppedAtMs, c.stoppedAtMs) << c.name;
    EXPECT_EQ(read.contents->records, written) << c.name;
  }
}

// Each snapshot keeps the generation before it until the next one is on
// the disk: the folder holds two generations, never more.
TEST_F(JournalTest, SnapshotKeepsThePreviousGenerationOnly) {
  JournalWriter writer(Folder(), Clock());
  ASSERT_TRUE(writer.Snapshot(state, 0, false));
  ASSERT_TRUE(writer.Append(1, "first"));
  ASSERT_TRUE(writer.WaitUntilWritten(std::chrono::seconds(5)));
  const uint64_t first = writer.Generation();
  const std::string firstSnapshot = ReadBytes(File("competition.snapshot"));
  const std::string firstLog = ReadBytes(File("competition.log"));
  ASSERT_TRUE(writer.Snapshot(state, 1, false));
  ASSERT_TRUE(writer.Append(2, "second"));
  ASSERT_TRUE(writer.WaitUntilWritten(std::chrono::seconds(5)));
  EXPECT_EQ(writer.Generation(), first + 1);
  EXPECT_EQ(ReadBytes(File("competition.previous.snapshot")), firstSnapshot);
  EXPECT_EQ(ReadBytes(File("competition.previous.log")), firstLog);
  ASSERT_TRUE(writer.Snapshot(state, 2, false));
  ASSERT_TRUE(writer.WaitUntilWritten(std::chrono::seconds(5)));
  EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"competition.log", "competition.previous.log",
                                                       "competition.previous.snapshot", "competition.snapshot"}));
  const auto read = ReadJournal(Folder()).contents;
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->extras.raceItem, 2);
  EXPECT_EQ(read->extras.generation, first + 2);

  // A crash between the moves that make way for a new snapshot: the newest
  // whole generation is found under either name, with its own log.
  fs::rename(File("competition.snapshot"), File("competition.previous.snapshot"));
  fs::rename(File("competition.log"), File("competition.previous.log"));
  WriteBytes(File("competition.snapshot.tmp"), "a new one, never renamed");
  const JournalRead crashed = ReadJournal(Folder());
  EXPECT_FALSE(crashed.damaged);
  ASSERT_TRUE(crashed.contents.has_value());
  EXPECT_EQ(crashed.contents->extras.generation, first + 2);
}

TEST_F(JournalTest, SetAsideKeepsEveryFileUnderTheTimeOfDayAndHowItEnded) {
  WriteJournal(SomeRecords());
  const std::string snapshot = ReadBytes(File("competition.snapshot"));
  const std::string log = ReadBytes(File("competition.log"));
  const int64_t asideMs = nowMs;
  const std::string stamp = Utf16ToUtf8(LocalTimeStamp(asideMs / 1000));
  ASSERT_EQ(stamp.size(), 15u);
  int error = 0;
  std::u16string kept;
  ASSERT_TRUE(SetJournalAside(Folder(), asideMs, JournalEnding::Exit, error, &kept)) << error;
  EXPECT_EQ(Utf16ToUtf8(kept), "competition-" + stamp);
  EXPECT_FALSE(ReadJournal(Folder()).contents.has_value());
  EXPECT_EQ(ReadBytes(File("competition-" + stamp + ".exit.snapshot")), snapshot);
  EXPECT_EQ(ReadBytes(File("competition-" + stamp + ".exit.log")), log);

  // Another one within the same second never replaces the first.
  WriteJournal({});
  ASSERT_TRUE(SetJournalAside(Folder(), asideMs, JournalEnding::SetAside, error, &kept)) << error;
  EXPECT_EQ(Utf16ToUtf8(kept), "competition-" + stamp + "-2");
  EXPECT_EQ(ReadBytes(File("competition-" + stamp + ".exit.log")), log);
  EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"competition-" + stamp + "-2.aside.log",
                                                       "competition-" + stamp + "-2.aside.snapshot",
                                                       "competition-" + stamp + ".exit.log",
                                                       "competition-" + stamp + ".exit.snapshot"}));
  // Nothing to set aside is no failure.
  EXPECT_TRUE(SetJournalAside(Folder(), asideMs, JournalEnding::SetAside, error));
  EXPECT_TRUE(SetJournalAside(dir.u16("nowhere"), asideMs, JournalEnding::SetAside, error));
}

}  // namespace
}  // namespace kv
