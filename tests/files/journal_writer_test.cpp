/*
 * Runs JournalWriter against a real folder and reads the result back with ReadJournal. The calling
 * thread only hands over snapshots and records; the journal's own thread writes and syncs them, so
 * the tests wait with WaitUntilWritten or Eventually before they look at files, sync counts or
 * errors found on that thread. A snapshot comes before the first record, and each new one starts a
 * fresh log. The tests cover log growth, folders that can't be used, an oversized record and
 * syncing.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "files/journal.h"
#include "files/journal_rig.h"
#include "text/utf.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using test::WriteBytes;

using JournalWriterTest = test::JournalRig;

using test::Eventually;

TEST_F(JournalWriterTest, SnapshotStartsAFreshLogOnceTheOldOneHasGrown) {
  // Megabytes handed over at once would be a stalled disk otherwise.
  JournalWriterOptions options;
  options.maxWaitingBytes = size_t{64} << 20;
  JournalWriter writer(Folder(), Clock(), options);
  ASSERT_TRUE(writer.Snapshot(state, 0, false));
  EXPECT_EQ(writer.LogBytes(), kJournalLogStartBytes);
  const std::string megabyte(1 << 20, 'j');
  // Each record takes 17 bytes besides its payload. The loop stops when one more megabyte would
  // reach kSnapshotLogBytes, so WantsSnapshot has to stay false inside it and turn true with the
  // single append after it.
  while (writer.LogBytes() + megabyte.size() + 17 < JournalWriter::kSnapshotLogBytes) {
    ASSERT_TRUE(writer.Append(1, megabyte));
    EXPECT_FALSE(writer.WantsSnapshot()) << writer.LogBytes();
  }
  ASSERT_TRUE(writer.Append(1, megabyte));
  EXPECT_TRUE(writer.WantsSnapshot()) << writer.LogBytes();
  ASSERT_TRUE(writer.WaitUntilWritten(std::chrono::seconds(10)));
  const uint64_t firstGeneration = writer.Generation();
  // LogBytes counts a record as soon as it is handed over, so it is compared with the file's size
  // only after the wait above.
  EXPECT_EQ(writer.LogBytes(), fs::file_size(File("competition.log")));

  state.Players.front().Name = u"Changed";
  ASSERT_TRUE(writer.Snapshot(state, 1, false));
  EXPECT_FALSE(writer.WantsSnapshot());
  EXPECT_EQ(writer.LogBytes(), kJournalLogStartBytes);
  ASSERT_TRUE(writer.Append(3, "after"));
  ASSERT_TRUE(writer.WaitUntilWritten(std::chrono::seconds(10)));
  EXPECT_EQ(writer.Generation(), firstGeneration + 1);
  // The new log holds its start and one record: 17 bytes plus the 5 of "after".
  EXPECT_EQ(fs::file_size(File("competition.log")), kJournalLogStartBytes + 17 + 5);
  const auto read = ReadJournal(Folder()).contents;
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(List(read->players), List());
  EXPECT_EQ(read->extras.raceItem, 1);
  ASSERT_EQ(read->records.size(), 1u);
  EXPECT_EQ(read->records[0].payload, "after");
}

// What a failed writer must do: say why, write nothing more, never crash.
void ExpectOff(JournalWriter& writer, const CompetitionState& state) {
  EXPECT_FALSE(writer.On());
  EXPECT_FALSE(writer.ErrorText().empty());
  EXPECT_EQ(writer.ErrorText().find(u'\n'), std::u16string::npos) << "one status line";
  EXPECT_EQ(writer.ErrorText().find(u"Journal off"), std::u16string::npos) << "the caller says that";
  EXPECT_FALSE(writer.Append(1, "lost"));
  EXPECT_FALSE(writer.Snapshot(state, 0, false));
  // WantsSnapshot turns true again once the writer's retry interval has passed, as the
  // oversized-record test below shows with 20 ms. Callers here keep the default interval, and this
  // check relies on it not being over yet.
  EXPECT_FALSE(writer.WantsSnapshot());
  writer.RequestSync();
}

TEST_F(JournalWriterTest, FolderThatCannotBeMadeTurnsTheJournalOff) {
  WriteBytes(dir.path() / "file", "in the way");
  // The first path needs a folder inside a plain file, the second wants the file's own name for
  // the folder; both must end in the same words.
  for (const std::string folder : {"file/journal", "file"}) {
    JournalWriter writer(dir.u16(folder), Clock());
    EXPECT_TRUE(writer.On());
    EXPECT_TRUE(writer.ErrorText().empty());
    // Handed over: the journal's thread finds out.
    EXPECT_TRUE(writer.Snapshot(state, 0, false)) << folder;
    // True means the journal's thread is done with what it was given, not that the snapshot
    // reached the disk: here it failed.
    ASSERT_TRUE(writer.WaitUntilWritten(std::chrono::seconds(5)));
    ExpectOff(writer, state);
    EXPECT_TRUE(writer.ErrorText().starts_with(u"can't create the folder '")) << Utf16ToUtf8(writer.ErrorText());
    EXPECT_TRUE(writer.ErrorText().ends_with(u"': a file is in the way")) << Utf16ToUtf8(writer.ErrorText());
  }
  EXPECT_EQ(test::ReadBytes(dir.path() / "file"), "in the way");
}

TEST_F(JournalWriterTest, ReadOnlyFolderTurnsTheJournalOff) {
  if (test::RunningAsRoot()) GTEST_SKIP() << "permissions do not deny root";
  fs::create_directories(dir.path() / "state" / "journal");
  // Read and execute without write let the folder be listed and entered, but no file be created in
  // it.
  fs::permissions(dir.path() / "state" / "journal", fs::perms::owner_read | fs::perms::owner_exec);
  JournalWriter writer(Folder(), Clock());
  writer.Snapshot(state, 0, false);
  ASSERT_TRUE(writer.WaitUntilWritten(std::chrono::seconds(5)));
  ExpectOff(writer, state);
  EXPECT_NE(writer.ErrorText().find(u"access denied"), std::u16string::npos) << Utf16ToUtf8(writer.ErrorText());
}

// Dropping a record would replay into another show: one the journal cannot
// keep turns it off, saying so, until the next snapshot.
TEST_F(JournalWriterTest, RecordTooLargeTurnsTheJournalOffUntilTheNextSnapshot) {
  JournalWriterOptions options;
  options.retryInterval = std::chrono::milliseconds(20);
  JournalWriter writer(Folder(), Clock(), options);
  ASSERT_TRUE(writer.Snapshot(state, 0, false));
  ASSERT_TRUE(writer.Append(1, "before"));
  // The payload alone is already kMaxJournalBody bytes long. The refusal comes on the calling
  // thread, so On() and ErrorText() can be checked without waiting.
  EXPECT_FALSE(writer.Append(2, std::string(kMaxJournalBody, 'x')));
  EXPECT_FALSE(writer.On());
  EXPECT_EQ(Utf8ToUtf16("a record of 16 MB is too large to keep"), writer.ErrorText());
  EXPECT_FALSE(writer.Append(3, "while off"));
  ASSERT_TRUE(Eventually([&] { return writer.WantsSnapshot(); }));
  ASSERT_TRUE(writer.Snapshot(state, 4, false));
  EXPECT_TRUE(writer.On());
  EXPECT_TRUE(writer.ErrorText().empty());
  ASSERT_TRUE(writer.Append(5, "after"));
  ASSERT_TRUE(writer.WaitUntilWritten(std::chrono::seconds(5)));
  const auto read = ReadJournal(Folder()).contents;
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->extras.raceItem, 4);
  ASSERT_EQ(read->records.size(), 1u);
  EXPECT_EQ(read->records[0].payload, "after");
  EXPECT_EQ(read->stoppedAtMs, 0) << "whole again from the snapshot on";
}

TEST_F(JournalWriterTest, SyncsWhatWasAppendedOnRequestAndEverySecond) {
  JournalWriter writer(Folder(), Clock());
  writer.RequestSync();  // before a snapshot: nothing to do, no harm
  ASSERT_TRUE(writer.Snapshot(state, 0, false));
  writer.RequestSync();
  // A count that must stay 0 can't be waited for, so this gives the journal's thread time to make
  // a wrong sync.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(writer.SyncCount(), 0u) << "the snapshot's log was synced already";

  ASSERT_TRUE(writer.Append(1, "jump"));
  writer.RequestSync();
  EXPECT_TRUE(Eventually([&] { return writer.SyncCount() == 1; }));

  // Without a request, within about a second.
  ASSERT_TRUE(writer.Append(1, "next jump"));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(Eventually([&] { return writer.SyncCount() == 2; }, std::chrono::seconds(3)));
  // A sync made by the append itself would show at once; the delay shows that the timer did it.
  EXPECT_GT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100)) << "not only on request";
  EXPECT_TRUE(writer.On());
}

// The cue path appends while the end of each jump asks for a sync from
// elsewhere; run under ThreadSanitizer too.
TEST_F(JournalWriterTest, AppendsWhileSyncsAreRequestedLoseNothing) {
  constexpr int kRecords = 3000;
  {
    JournalWriter writer(Folder());
    ASSERT_TRUE(writer.Snapshot(state, 0, false));
    std::atomic<bool> done{false};
    std::thread requester([&] {
      while (!done.load()) {
        writer.RequestSync();
        std::this_thread::yield();
      }
    });
    // A few snapshots in between swap the log under the syncs.
    for (int i = 0; i < kRecords; ++i) {
      // Snapshots fall at 0, 500 and so on up to 2500, each starting a new log, so the last log
      // holds records 2500 to 2999.
      if (i % 500 == 0) {
        ASSERT_TRUE(writer.Snapshot(state, i, false));
      }
      if (!writer.Append(static_cast<uint8_t>(i), std::to_string(i))) break;
    }
    done = true;
    requester.join();
    EXPECT_TRUE(writer.On()) << Utf16ToUtf8(writer.ErrorText());
    EXPECT_TRUE(Eventually([&] { return writer.SyncCount() > 0; }));
  }
  // The writer was destroyed at the end of the block, which finished its log, so no wait is needed
  // here.
  const auto read = ReadJournal(Folder()).contents;
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->extras.raceItem, 2500);
  ASSERT_EQ(read->records.size(), static_cast<size_t>(kRecords - 2500));
  for (int i = 2500; i < kRecords; ++i) {
    EXPECT_EQ(read->records[static_cast<size_t>(i - 2500)].payload, std::to_string(i));
    // The kind is one byte and wraps: record 2500 was appended as kind 196, which is 2500 - 9 *
    // 256.
    EXPECT_EQ(read->records[static_cast<size_t>(i - 2500)].kind, static_cast<uint8_t>(i));
  }
}

}  // namespace
}  // namespace kv
