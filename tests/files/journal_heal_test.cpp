// A journal that stops says why, marks the time on the disk, and starts
// again once the disk can be written: a full disk, a folder that turned
// into a file, a disk that stops answering.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "files/journal.h"
#include "files/journal_rig.h"
#include "platform/fs.h"
#include "support/file_size_limit.h"
#include "text/utf.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using test::Eventually;
using test::ReadBytes;
using test::WriteBytes;

class JournalHealTest : public test::JournalRig {
 protected:
  static JournalWriterOptions Quick() {
    JournalWriterOptions options;
    options.retryInterval = std::chrono::milliseconds(20);
    return options;
  }
  static std::vector<std::string> Payloads(const std::vector<JournalRecord>& records) {
    std::vector<std::string> payloads;
    for (const JournalRecord& record : records) payloads.push_back(record.payload);
    return payloads;
  }
  // A log read as it is, without the reader's choice of generation.
  JournalLog Log(const std::string& name) const { return ParseJournalLog(ReadBytes(File(name))); }
};

// The disk fills up in the middle of the show (a file size limit stands in
// for it): the journal goes off, keeps what was written, marks when it
// stopped in place, and a new generation of small files brings it back.
TEST_F(JournalHealTest, FullDiskTurnsItOffAndAFreshSnapshotBringsItBack) {
  const std::u16string folder = Folder();
  const auto outcome = test::RunWithFileSizeLimit(8000, [&] {
    JournalWriter writer(folder, Clock(), Quick());
    if (!writer.Snapshot(state, 0, false)) return std::string("no snapshot");
    int written = 0;
    int64_t failedMs = 0;
    while (written < 1000) {
      writer.Append(1, std::string(100, static_cast<char>('a' + written % 26)));
      failedMs = nowMs;
      writer.WaitUntilWritten(std::chrono::seconds(5));
      if (!writer.On()) break;
      ++written;
    }
    const std::string off = Utf16ToUtf8(writer.ErrorText());
    if (!Eventually([&] { return writer.WantsSnapshot(); })) return "never healed: " + off;
    const bool on = writer.Snapshot(state, 5, false) && writer.On() && writer.ErrorText().empty() &&
                    writer.Append(2, "after") && writer.WaitUntilWritten(std::chrono::seconds(5)) && writer.On();
    return std::to_string(written) + ";" + std::to_string(failedMs) + ";" + (on ? "on;" : "off;") + off;
  });
  if (!outcome.has_value()) GTEST_SKIP() << "no file size limit here";
  const size_t a = outcome->find(';');
  const size_t b = outcome->find(';', a + 1);
  ASSERT_NE(b, std::string::npos) << *outcome;
  const int written = std::stoi(outcome->substr(0, a));
  const int64_t failedMs = std::stoll(outcome->substr(a + 1, b - a - 1));
  EXPECT_GT(written, 10) << *outcome;
  EXPECT_LT(written, 1000) << *outcome;
  EXPECT_EQ(outcome->substr(b + 1), "on;can't write 'competition.log': the file may grow no larger");

  // The healed generation holds the show from its snapshot on.
  const JournalRead read = ReadJournal(Folder());
  EXPECT_FALSE(read.damaged);
  ASSERT_TRUE(read.contents.has_value());
  EXPECT_EQ(read.contents->extras.raceItem, 5);
  EXPECT_EQ(Payloads(read.contents->records), std::vector<std::string>{"after"});
  EXPECT_EQ(read.contents->stoppedAtMs, 0);
  // The full one before it: every record that was written, and the stop.
  const JournalLog full = Log("competition.previous.log");
  ASSERT_EQ(full.records.size(), static_cast<size_t>(written));
  EXPECT_EQ(full.records.back().payload, std::string(100, static_cast<char>('a' + (written - 1) % 26)));
  EXPECT_EQ(full.stoppedAtMs, failedMs);
  EXPECT_GT(full.droppedBytes, 0u) << "the record that did not fit";
}

// Killed while off: the restore can say when the journal stopped.
TEST_F(JournalHealTest, StopTimeSurvivesACrash) {
  const std::u16string folder = Folder();
  const auto outcome = test::RunWithFileSizeLimit(6000, [&] {
    // Never destroyed: the process ends as a killed one would.
    auto* writer = new JournalWriter(folder, Clock());
    writer->Snapshot(state, 0, false);
    int64_t failedMs = 0;
    for (int i = 0; i < 1000 && writer->On(); ++i) {
      writer->Append(1, std::string(100, 'r'));
      failedMs = nowMs;
      writer->WaitUntilWritten(std::chrono::seconds(5));
    }
    const bool marked = Eventually([&] {
      const std::optional<JournalContents> on = ReadJournal(folder).contents;
      return on && on->stoppedAtMs != 0;
    });
    return marked ? std::to_string(failedMs) : std::string("never marked");
  });
  if (!outcome.has_value()) GTEST_SKIP() << "no file size limit here";
  ASSERT_NE(*outcome, "never marked");
  const JournalRead read = ReadJournal(Folder());
  ASSERT_TRUE(read.contents.has_value());
  EXPECT_EQ(read.contents->stoppedAtMs, std::stoll(*outcome));
  EXPECT_LT(read.contents->lastTimeMs, read.contents->stoppedAtMs);
}

// The folder is replaced by a file: the next snapshot fails, the journal
// says so and waits; once the folder can be made again it comes back. The
// stop is marked in the log that was open, wherever it went.
TEST_F(JournalHealTest, FolderTurnedIntoAFileHealsOnceItIsAFolderAgain) {
  JournalWriter writer(Folder(), Clock(), Quick());
  ASSERT_TRUE(writer.Snapshot(state, 0, false));
  ASSERT_TRUE(writer.Append(1, "one"));
  ASSERT_TRUE(writer.WaitUntilWritten(std::chrono::seconds(5)));
  const fs::path journal = dir.path() / "state" / "journal";
  fs::rename(journal, dir.path() / "state" / "moved");
  WriteBytes(journal, "a file where the folder was");
  ASSERT_TRUE(writer.Append(1, "two"));  // into the open log, moved with its folder
  ASSERT_TRUE(writer.Snapshot(state, 1, false));
  const int64_t stoppedMs = nowMs;
  ASSERT_TRUE(writer.WaitUntilWritten(std::chrono::seconds(5)));
  EXPECT_FALSE(writer.On());
  // Linux says a file is in the way; Windows that the path is not found.
  EXPECT_TRUE(writer.ErrorText() == u"can't write 'competition.snapshot': a file is in the way" ||
              writer.ErrorText() == u"can't write 'competition.snapshot': the folder is gone")
      << Utf16ToUtf8(writer.ErrorText());
  EXPECT_FALSE(writer.Append(1, "lost"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(writer.WantsSnapshot()) << "the file is still in the way";
  EXPECT_FALSE(writer.Snapshot(state, 2, false));

  fs::remove(journal);
  ASSERT_TRUE(Eventually([&] { return writer.WantsSnapshot(); }));
  ASSERT_TRUE(writer.Snapshot(state, 3, false));
  EXPECT_TRUE(writer.On());
  ASSERT_TRUE(writer.Append(1, "three"));
  ASSERT_TRUE(writer.WaitUntilWritten(std::chrono::seconds(5)));
  const std::optional<JournalContents> healed = ReadJournal(Folder()).contents;
  ASSERT_TRUE(healed.has_value());
  EXPECT_EQ(healed->extras.raceItem, 3);
  EXPECT_EQ(List(healed->players), List());
  EXPECT_EQ(Payloads(healed->records), std::vector<std::string>{"three"});
  EXPECT_EQ(healed->stoppedAtMs, 0);
  const std::optional<JournalContents> stopped = ReadJournal(dir.u16("state/moved")).contents;
  ASSERT_TRUE(stopped.has_value());
  EXPECT_EQ(Payloads(stopped->records), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(stopped->stoppedAtMs, stoppedMs);
}

// A disk call that does not come back: what waits for it is let go after
// the stall limit, the journal says so, and no call of the show waits.
class StalledDisk {
 public:
  void Hook(JournalWriterOptions& options, std::string_view call) {
    options.beforeDiskCall = [this, call = std::string(call)](std::string_view made) {
      std::unique_lock lock(mutex_);
      if (!stall_ || made != call) return;
      stalled_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return !stall_; });
    };
  }
  void Stall() {
    std::lock_guard lock(mutex_);
    stall_ = true;
  }
  bool WaitStalled() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(5), [this] { return stalled_; });
  }
  void Release() {
    {
      std::lock_guard lock(mutex_);
      stall_ = false;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stall_ = false;
  bool stalled_ = false;
};

TEST_F(JournalHealTest, StalledDiskTurnsItOffAndTheShowNeverWaits) {
  StalledDisk disk;
  JournalWriterOptions options = Quick();
  options.stallLimit = std::chrono::milliseconds(1000);
  disk.Hook(options, "write");
  JournalWriter writer(Folder(), Clock(), options);
  ASSERT_TRUE(writer.Snapshot(state, 0, false));
  ASSERT_TRUE(writer.Append(1, "before"));
  ASSERT_TRUE(writer.WaitUntilWritten(std::chrono::seconds(5)));
  disk.Stall();
  ASSERT_TRUE(writer.Append(1, "stuck"));
  ASSERT_TRUE(disk.WaitStalled());
  auto slowest = std::chrono::steady_clock::duration::zero();
  const auto timed = [&](auto call) {
    const auto start = std::chrono::steady_clock::now();
    const auto result = call();
    slowest = std::max(slowest, std::chrono::steady_clock::now() - start);
    return result;
  };
  EXPECT_TRUE(timed([&] { return writer.Append(1, "waits"); }));
  EXPECT_TRUE(timed([&] { return writer.Snapshot(state, 1, false); }));
  ASSERT_TRUE(Eventually([&] { return !timed([&] { return writer.On(); }); }, std::chrono::seconds(5)));
  EXPECT_EQ(Utf16ToUtf8(writer.ErrorText()), "the disk has not answered for 1 s");
  EXPECT_FALSE(timed([&] { return writer.Append(1, "lost"); }));
  EXPECT_LT(slowest, std::chrono::milliseconds(100));

  disk.Release();
  ASSERT_TRUE(Eventually([&] { return writer.WantsSnapshot(); }));
  ASSERT_TRUE(writer.Snapshot(state, 2, false));
  ASSERT_TRUE(writer.Append(1, "after"));
  ASSERT_TRUE(writer.WaitUntilWritten(std::chrono::seconds(5)));
  const std::optional<JournalContents> read = ReadJournal(Folder()).contents;
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->extras.raceItem, 2);
  EXPECT_EQ(Payloads(read->records), std::vector<std::string>{"after"});
  // The stuck record reached the disk when it came back; what waited
  // behind it did not, and the log says when the journal stopped.
  const JournalLog stopped = Log("competition.previous.log");
  EXPECT_EQ(Payloads(stopped.records), (std::vector<std::string>{"before", "stuck"}));
  EXPECT_GT(stopped.stoppedAtMs, stopped.records.back().timeMs);
}

TEST_F(JournalHealTest, TooMuchWaitingForTheDiskTurnsItOff) {
  StalledDisk disk;
  JournalWriterOptions options = Quick();
  options.maxWaitingBytes = 1000;
  options.stallLimit = std::chrono::minutes(1);
  disk.Hook(options, "write");
  JournalWriter writer(Folder(), Clock(), options);
  ASSERT_TRUE(writer.Snapshot(state, 0, false));
  disk.Stall();
  ASSERT_TRUE(writer.Append(1, "stuck"));
  ASSERT_TRUE(disk.WaitStalled());
  int handed = 0;
  while (handed < 10 && writer.Append(1, std::string(300, 'w'))) ++handed;
  EXPECT_EQ(handed, 3);
  EXPECT_FALSE(writer.On());
  EXPECT_TRUE(writer.ErrorText().starts_with(u"the disk is too slow")) << Utf16ToUtf8(writer.ErrorText());
  disk.Release();
}

}  // namespace
}  // namespace kv
