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
#include "support/file_size_limit.h"
#include "text/utf.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using test::WriteBytes;

using JournalWriterTest = test::JournalRig;

// Waits up to patience for done().
template <typename Done>
bool Eventually(Done done, std::chrono::milliseconds patience = std::chrono::seconds(5)) {
  const auto until = std::chrono::steady_clock::now() + patience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST_F(JournalWriterTest, SnapshotStartsAFreshLogOnceTheOldOneHasGrown) {
  JournalWriter writer(Folder(), Clock());
  ASSERT_TRUE(writer.Snapshot(state, 0, false));
  const uint64_t headerBytes = writer.LogBytes();
  const uint64_t firstGeneration = writer.Generation();
  const std::string megabyte(1 << 20, 'j');
  while (writer.LogBytes() + megabyte.size() + 17 < JournalWriter::kSnapshotLogBytes) {
    ASSERT_TRUE(writer.Append(1, megabyte));
    EXPECT_FALSE(writer.WantsSnapshot()) << writer.LogBytes();
  }
  ASSERT_TRUE(writer.Append(1, megabyte));
  EXPECT_TRUE(writer.WantsSnapshot()) << writer.LogBytes();
  // A record the reader would take for a torn length is refused, and only
  // it.
  EXPECT_FALSE(writer.Append(2, std::string(kMaxJournalBody, 'x')));
  EXPECT_TRUE(writer.On());

  state.Players.front().Name = u"Changed";
  ASSERT_TRUE(writer.Snapshot(state, 1, false));
  EXPECT_FALSE(writer.WantsSnapshot());
  EXPECT_EQ(writer.LogBytes(), headerBytes);
  EXPECT_EQ(fs::file_size(File("competition.log")), headerBytes);
  EXPECT_EQ(writer.Generation(), firstGeneration + 1);
  ASSERT_TRUE(writer.Append(3, "after"));
  const auto read = ReadJournal(Folder());
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(List(read->players), List());
  EXPECT_EQ(read->extras.raceItem, 1);
  ASSERT_EQ(read->records.size(), 1u);
  EXPECT_EQ(read->records[0].payload, "after");
  EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"competition.log", "competition.snapshot"}));
}

// What a failed writer must do: say why, write nothing more, never crash.
void ExpectOff(JournalWriter& writer, const CompetitionState& state) {
  EXPECT_FALSE(writer.On());
  EXPECT_FALSE(writer.ErrorText().empty());
  EXPECT_EQ(writer.ErrorText().find(u'\n'), std::u16string::npos) << "one status line";
  EXPECT_FALSE(writer.Append(1, "lost"));
  EXPECT_FALSE(writer.Snapshot(state, 0, false));
  EXPECT_FALSE(writer.WantsSnapshot());
  writer.RequestSync();
}

TEST_F(JournalWriterTest, FolderThatCannotBeMadeTurnsTheJournalOff) {
  WriteBytes(dir.path() / "file", "in the way");
  for (const std::string folder : {"file/journal", "file"}) {
    JournalWriter writer(dir.u16(folder), Clock());
    EXPECT_TRUE(writer.On());
    EXPECT_TRUE(writer.ErrorText().empty());
    EXPECT_FALSE(writer.Snapshot(state, 0, false)) << folder;
    ExpectOff(writer, state);
  }
  EXPECT_EQ(test::ReadBytes(dir.path() / "file"), "in the way");
}

TEST_F(JournalWriterTest, ReadOnlyFolderTurnsTheJournalOff) {
  if (test::RunningAsRoot()) GTEST_SKIP() << "permissions do not deny root";
  fs::create_directories(dir.path() / "state" / "journal");
  fs::permissions(dir.path() / "state" / "journal", fs::perms::owner_read | fs::perms::owner_exec);
  JournalWriter writer(Folder(), Clock());
  EXPECT_FALSE(writer.Snapshot(state, 0, false));
  ExpectOff(writer, state);
}

// The disk fills up in the middle of the show: appends fail from then on,
// and what was appended before stays readable.
TEST_F(JournalWriterTest, FullDiskTurnsTheJournalOffAndKeepsWhatWasWritten) {
  const std::u16string folder = Folder();
  const auto outcome = test::RunWithFileSizeLimit(4000, [&] {
    JournalWriter writer(folder, Clock());
    if (!writer.Snapshot(state, 0, false)) return std::string("no snapshot");
    int appended = 0;
    while (appended < 1000 && writer.Append(1, std::string(100, 'a' + appended % 26))) ++appended;
    const bool stayedOff = !writer.Append(1, "x") && !writer.On() && !writer.Snapshot(state, 0, false);
    return std::to_string(appended) + (stayedOff ? " off " : " on ") + Utf16ToUtf8(writer.ErrorText());
  });
  if (!outcome.has_value()) GTEST_SKIP() << "no file size limit here";
  const int appended = std::stoi(*outcome);
  EXPECT_GT(appended, 10) << *outcome;
  EXPECT_LT(appended, 1000) << *outcome;
  EXPECT_NE(outcome->find(" off Journal off: can't write"), std::string::npos) << *outcome;
  EXPECT_NE(outcome->find("(error 27)"), std::string::npos) << *outcome;
  const auto read = ReadJournal(Folder());
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->records.size(), static_cast<size_t>(appended));
  EXPECT_EQ(read->records.back().payload, std::string(100, 'a' + (appended - 1) % 26));
  EXPECT_GT(read->droppedBytes, 0u) << "the record that did not fit";
}

TEST_F(JournalWriterTest, SyncsWhatWasAppendedOnRequestAndEverySecond) {
  JournalWriter writer(Folder(), Clock());
  writer.RequestSync();  // before a snapshot: nothing to do, no harm
  ASSERT_TRUE(writer.Snapshot(state, 0, false));
  writer.RequestSync();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(writer.SyncCount(), 0u) << "the snapshot's log was synced already";

  ASSERT_TRUE(writer.Append(1, "jump"));
  writer.RequestSync();
  EXPECT_TRUE(Eventually([&] { return writer.SyncCount() == 1; }));

  // Without a request, within about a second.
  ASSERT_TRUE(writer.Append(1, "next jump"));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(Eventually([&] { return writer.SyncCount() == 2; }, std::chrono::seconds(3)));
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
      if (i % 500 == 0) {
        ASSERT_TRUE(writer.Snapshot(state, i, false));
      }
      if (!writer.Append(static_cast<uint8_t>(i), std::to_string(i))) break;
    }
    done = true;
    requester.join();
    EXPECT_TRUE(writer.On()) << Utf16ToUtf8(writer.ErrorText());
    EXPECT_GT(writer.SyncCount(), 0u);
  }
  const auto read = ReadJournal(Folder());
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->extras.raceItem, 2500);
  ASSERT_EQ(read->records.size(), static_cast<size_t>(kRecords - 2500));
  for (int i = 2500; i < kRecords; ++i) {
    EXPECT_EQ(read->records[static_cast<size_t>(i - 2500)].payload, std::to_string(i));
    EXPECT_EQ(read->records[static_cast<size_t>(i - 2500)].kind, static_cast<uint8_t>(i));
  }
}

}  // namespace
}  // namespace kv
