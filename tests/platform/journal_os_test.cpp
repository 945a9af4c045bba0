// The platform seams of the journal, on POSIX: the append-only file, the
// folder's lock across processes, the folders, the state folder from the
// environment, the local time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/append_file.h"
#include "platform/clock.h"
#include "platform/file_lock.h"
#include "platform/fs.h"
#include "platform/state_folder.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"
#include "text/utf.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

TEST(AppendFile, AppendsAtTheEndOfAPlainFileOnly) {
  TempDir dir;
  WriteBytes(dir.path() / "taken", "old;");
  fs::create_symlink(dir.path() / "taken", dir.path() / "link");
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling");
  fs::create_directory(dir.path() / "folder");
  ASSERT_EQ(::mkfifo(dir.str("fifo").c_str(), 0600), 0);
  using Mode = AppendFile::Mode;
  // CreateNew refuses any name already taken, links included, while OpenExisting accepts a plain
  // file only. A link gives EINVAL there although its target is a plain file. Each name opens at
  // most once, so the contents checked after the loop come from a single pass.
  const struct {
    std::string name;
    Mode mode;
    int error;  // 0: opens
  } cases[] = {
      {"new", Mode::CreateNew, 0},
      {"taken", Mode::CreateNew, EEXIST},
      {"link", Mode::CreateNew, EEXIST},
      {"dangling", Mode::CreateNew, EEXIST},
      {"folder", Mode::CreateNew, EEXIST},
      {"fifo", Mode::CreateNew, EEXIST},
      {"no/new", Mode::CreateNew, ENOENT},
      {"taken", Mode::OpenExisting, 0},
      {"missing", Mode::OpenExisting, ENOENT},
      {"link", Mode::OpenExisting, EINVAL},
      {"folder", Mode::OpenExisting, EISDIR},
      // A FIFO without a reader neither hangs nor is taken for a log.
      {"fifo", Mode::OpenExisting, ENXIO},
  };
  for (const auto& c : cases) {
    AppendFile file;
    int error = 0;
    EXPECT_EQ(file.Open(dir.u16(c.name), c.mode, error), c.error == 0) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
    EXPECT_EQ(file.IsOpen(), c.error == 0) << c.name;
    if (!file.IsOpen()) {
      // After a refused Open the object is still usable, and Append reports failure.
      EXPECT_FALSE(file.Append("x", error)) << c.name;
      continue;
    }
    EXPECT_TRUE(file.Append("one;", error));
    // An empty record succeeds and adds nothing, as the contents checked after the loop show.
    EXPECT_TRUE(file.Append("", error));
    EXPECT_TRUE(file.Sync(error));
    // Someone else writing meanwhile does not make the next record land
    // in the middle.
    WriteBytes(dir.path() / c.name, ReadBytes(dir.path() / c.name) + "other;");
    // For "new", the first record ended at offset 4 and the other writer has since grown the file
    // to 10 bytes. The record must land at 10; a remembered offset of 4 would overwrite "other;".
    EXPECT_TRUE(file.Append("two;", error));
    EXPECT_TRUE(file.Close(error));
    EXPECT_TRUE(file.Close(error)) << "closing twice is harmless";
  }
  EXPECT_EQ(ReadBytes(dir.path() / "new"), "one;other;two;");
  EXPECT_EQ(ReadBytes(dir.path() / "taken"), "old;one;other;two;");
  struct stat info {};
  ASSERT_EQ(::stat(dir.str("new").c_str(), &info), 0);
  // The mask drops the file type bits. The log is readable and writable by its owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// The mark of a stopped journal is written over bytes the file has: on a
// full disk (a file size limit here) it works where an append fails.
TEST(AppendFile, WritesInPlaceWhereItCannotGrow) {
  TempDir dir;
  const std::u16string path = dir.u16("log");
  // The lambda returns a string naming the step that failed and its errno, so a mismatch below
  // shows how far it got.
  const auto outcome = test::RunWithFileSizeLimit(10, [&] {
    AppendFile file;
    int error = 0;
    if (!file.Open(path, AppendFile::Mode::CreateNew, error)) return "open " + std::to_string(error);
    if (!file.Append("0123456789", error)) return "append " + std::to_string(error);
    // The file already has the ten bytes the limit allows, so not even one more fits and EFBIG
    // follows.
    const bool grew = file.Append("X", error);
    // Kept aside because the calls below write to the same error variable.
    const int appendError = error;
    // Replaces offsets 3 to 5, turning 0123456789 into 012abc6789 without changing the length.
    if (!file.WriteAt(3, "abc", error) || !file.Sync(error)) return "in place " + std::to_string(error);
    // Past the end it would grow: refused as well.
    const bool beyond = file.WriteAt(10, "yz", error);
    return std::string(grew ? "grew" : "full ") + std::to_string(appendError) + (beyond ? " beyond" : "");
  });
  if (!outcome.has_value()) GTEST_SKIP() << "no file size limit here";
  // Holds only if the append was refused with EFBIG and the write at offset 10 was refused too,
  // since that would add " beyond".
  EXPECT_EQ(*outcome, "full " + std::to_string(EFBIG));
  EXPECT_EQ(ReadBytes(dir.path() / "log").substr(0, 10), "012abc6789");

  // And without a limit: in place, then on at the end.
  AppendFile file;
  int error = 0;
  ASSERT_TRUE(file.Open(dir.u16("other"), AppendFile::Mode::CreateNew, error)) << error;
  ASSERT_TRUE(file.Append("0123456789", error));
  ASSERT_TRUE(file.WriteAt(0, "ab", error));
  // Writing in place must not move the point where appends go: "!" lands at offset 10, not at 2
  // behind "ab".
  ASSERT_TRUE(file.Append("!", error));
  EXPECT_TRUE(file.Close(error));
  EXPECT_FALSE(file.WriteAt(0, "x", error));
  EXPECT_EQ(error, EBADF);
  EXPECT_EQ(ReadBytes(dir.path() / "other"), "ab23456789!");
}

// Another process holds the lock: refused; it dies, killed: the lock is
// free again, with nothing to clean up.
TEST(FileLock, HeldByAnotherProcessUntilItDies) {
  TempDir dir;
  const std::u16string path = dir.u16("owner.lock");
  // The child sends one byte once it has tried the lock, so the parent cannot test the lock too
  // early.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves only through _exit or a signal, so it never runs the destructors of objects
  // copied by fork, such as dir, nor the rest of the test.
  if (child == 0) {
    FileLock lock;
    int error = 0;
    // Sent as a byte because an EXPECT failing in the child would be recorded only in the child's
    // copy of the test state.
    const char held = lock.TryAcquire(path, error) == FileLock::Result::Held ? 'y' : 'n';
    if (::write(ready[1], &held, 1) != 1) ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char held = 0;
  // The parent has closed its own writing end, so a child that dies early makes this read return 0
  // instead of blocking for good.
  ASSERT_EQ(::read(ready[0], &held, 1), 1);
  ::close(ready[0]);
  EXPECT_EQ(held, 'y');
  FileLock lock;
  int error = 0;
  EXPECT_EQ(lock.TryAcquire(path, error), FileLock::Result::HeldByAnother);
  ::kill(child, SIGKILL);
  int status = 0;
  // kill only sends the signal. Waiting for the child makes sure it has ended, and with it its
  // hold on the lock, before the next try.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(lock.TryAcquire(path, error), FileLock::Result::Held) << error;
  // A link planted at the name is never followed.
  fs::create_symlink(dir.path() / "elsewhere", dir.path() / "link.lock");
  FileLock linked;
  EXPECT_EQ(linked.TryAcquire(dir.u16("link.lock"), error), FileLock::Result::Failed);
  EXPECT_FALSE(fs::exists(dir.path() / "elsewhere"));
}

TEST(ListFolder, GivesEveryNameAndTheFilesTimes) {
  TempDir dir;
  WriteBytes(dir.path() / "a", "x");
  WriteBytes(dir.path() / "b\xC3\xA4", "y");
  fs::create_directory(dir.path() / "sub");
  // The old entry must be gone afterwards: the list is replaced, not added to.
  std::vector<std::u16string> names{u"stale"};
  int error = 0;
  ASSERT_TRUE(ListFolder(dir.u16(""), names, error)) << error;
  // A folder gives its names in no fixed order, so they are sorted before comparing.
  std::sort(names.begin(), names.end());
  // An exact match also shows that "." and ".." are left out, that subfolders are listed, and that
  // UTF-8 names arrive as UTF-16.
  EXPECT_EQ(names, (std::vector<std::u16string>{u"a", u"b\u00E4", u"sub"}));
  EXPECT_FALSE(ListFolder(dir.u16("missing"), names, error));
  EXPECT_EQ(error, ENOENT);
  EXPECT_FALSE(ListFolder(dir.u16("a"), names, error));
  EXPECT_EQ(error, ENOTDIR);

  int64_t ms = 0;
  ASSERT_TRUE(FileModifiedMs(dir.u16("a"), ms));
  EXPECT_NEAR(static_cast<double>(ms), static_cast<double>(WallClockMilliseconds()), 5000.0);
  fs::last_write_time(dir.path() / "a", fs::last_write_time(dir.path() / "a") - std::chrono::hours(5));
  int64_t earlier = 0;
  ASSERT_TRUE(FileModifiedMs(dir.u16("a"), earlier));
  // Five hours are 18,000,000 ms; the tolerance of 10 ms leaves room for rounding.
  EXPECT_NEAR(static_cast<double>(ms - earlier), 5.0 * 3600 * 1000, 10.0);
  EXPECT_FALSE(FileModifiedMs(dir.u16("missing"), ms));
}

TEST(CreateFolders, MakesEveryMissingFolderPrivately) {
  TempDir dir;
  WriteBytes(dir.path() / "file", "x");
  fs::create_directory(dir.path() / "there");
  // Trailing and doubled slashes are accepted and an existing folder counts as success. A plain
  // file gives ENOTDIR both as the last part and on the way.
  const struct {
    std::string path;
    int error;
  } cases[] = {
      {"a/b/c", 0},
      {"there/d/", 0},
      {"there", 0},
      {"a//e///", 0},
      {"file", ENOTDIR},
      {"file/f", ENOTDIR},
  };
  for (const auto& c : cases) {
    int error = 0;
    EXPECT_EQ(CreateFolders(dir.u16(c.path), error), c.error == 0) << c.path;
    EXPECT_EQ(error, c.error) << c.path;
    if (c.error == 0) {
      EXPECT_TRUE(fs::is_directory(dir.path() / c.path)) << c.path;
    }
  }
  struct stat info {};
  // a/b was made only on the way to a/b/c, so this shows that parents get mode 0700 too.
  ASSERT_EQ(::stat(dir.str("a/b").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  int error = 0;
  EXPECT_TRUE(SyncFolder(dir.u16("a/b/c"), error));
  EXPECT_FALSE(SyncFolder(dir.u16("missing"), error));
  EXPECT_EQ(error, ENOENT);
}

// Sets environment variables for one scope and puts them back after.
class Environment {
 public:
  // A null value removes the variable, which is different from setting it to an empty string.
  void Set(const char* name, const char* value) {
    // Only the first Set of a name saves the old value; a later one would save a value this object
    // set itself.
    if (!saved_.contains(name)) {
      const char* old = ::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~Environment() {
    // Set finds every name already saved here, so it does not change the map while the loop walks
    // it. The tzset after it makes the C library take up the restored TZ.
    for (const auto& [name, value] : saved_) Set(name.c_str(), value ? value->c_str() : nullptr);
    ::tzset();
  }

 private:
  // nullopt marks a variable that was not set before and has to be removed again.
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(JournalFolder, FollowsTheXdgStateHomeElseHome) {
  // XDG_STATE_HOME counts only as an absolute path; unset, empty or relative, it gives way to HOME
  // with .local/state added. Without an absolute HOME either, the result is empty. A slash at the
  // end of either value is not doubled.
  const struct {
    const char* xdg;
    const char* home;
    std::u16string folder;
  } cases[] = {
      {"/state", "/home/op", u"/state/Veltrix-Works/Kestrelview/"},
      {"/state/", "/home/op", u"/state/Veltrix-Works/Kestrelview/"},
      {nullptr, "/home/op", u"/home/op/.local/state/Veltrix-Works/Kestrelview/"},
      {"", "/home/op/", u"/home/op/.local/state/Veltrix-Works/Kestrelview/"},
      {"relative/state", "/home/op", u"/home/op/.local/state/Veltrix-Works/Kestrelview/"},
      {"/", "/home/op", u"/Veltrix-Works/Kestrelview/"},
      {nullptr, nullptr, u""},
      {nullptr, "relative", u""},
      {"/st\xC3\xA4te", nullptr, u"/st\u00E4te/Veltrix-Works/Kestrelview/"},
  };
  for (const auto& c : cases) {
    // Made anew for each row, so the real values are back before the next row sets its own.
    Environment environment;
    environment.Set("XDG_STATE_HOME", c.xdg);
    environment.Set("HOME", c.home);
    EXPECT_EQ(Utf16ToUtf8(JournalFolder(u"Kestrelview")), Utf16ToUtf8(c.folder))
        << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
  }
}

TEST(LocalTime, FollowsTheTimeZone) {
  // POSIX zone strings count hours west of UTC, so CET-1 is one hour ahead: 14:03:22 in UTC
  // becomes 15:03:22.
  const struct {
    const char* zone;
    int64_t seconds;
    std::u16string timeOfDay;
    std::u16string stamp;
  } cases[] = {
      {"UTC0", 1'797'429'802, u"14:03:22", u"20261216-140322"},
      {"CET-1", 1'797'429'802, u"15:03:22", u"20261216-150322"},
      // Past midnight in the zone, still the day before in UTC.
      {"JST-9", 1'797'429'802 + 36'000, u"09:03:22", u"20261217-090322"},
      {"UTC0", 0, u"00:00:00", u"19700101-000000"},
      {"UTC0", 1'797'429'802 + 59, u"14:04:21", u"20261216-140421"},
  };
  for (const auto& c : cases) {
    Environment environment;
    // TZ must change before tzset, which reads it.
    environment.Set("TZ", c.zone);
    ::tzset();
    EXPECT_EQ(Utf16ToUtf8(LocalTimeOfDay(c.seconds)), Utf16ToUtf8(c.timeOfDay)) << c.zone << " " << c.seconds;
    EXPECT_EQ(Utf16ToUtf8(LocalTimeStamp(c.seconds)), Utf16ToUtf8(c.stamp)) << c.zone << " " << c.seconds;
  }
  const int64_t now = WallClockMilliseconds();
  // The two clocks are read one after the other and cut to whole seconds, hence the tolerance.
  EXPECT_NEAR(static_cast<double>(now / 1000), static_cast<double>(::time(nullptr)), 2.0);
}

}  // namespace
}  // namespace kv
