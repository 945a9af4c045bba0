// The platform seams of the journal, on POSIX: the append-only file, the
// folders, the state folder from the environment, the local time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "platform/append_file.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/state_folder.h"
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
      EXPECT_FALSE(file.Append("x", error)) << c.name;
      continue;
    }
    EXPECT_TRUE(file.Append("one;", error));
    EXPECT_TRUE(file.Append("", error));
    EXPECT_TRUE(file.Sync(error));
    // Someone else writing meanwhile does not make the next record land
    // in the middle.
    WriteBytes(dir.path() / c.name, ReadBytes(dir.path() / c.name) + "other;");
    EXPECT_TRUE(file.Append("two;", error));
    EXPECT_TRUE(file.Close(error));
    EXPECT_TRUE(file.Close(error)) << "closing twice is harmless";
  }
  EXPECT_EQ(ReadBytes(dir.path() / "new"), "one;other;two;");
  EXPECT_EQ(ReadBytes(dir.path() / "taken"), "old;one;other;two;");
  struct stat info {};
  ASSERT_EQ(::stat(dir.str("new").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(CreateFolders, MakesEveryMissingFolderPrivately) {
  TempDir dir;
  WriteBytes(dir.path() / "file", "x");
  fs::create_directory(dir.path() / "there");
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
  void Set(const char* name, const char* value) {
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
    for (const auto& [name, value] : saved_) Set(name.c_str(), value ? value->c_str() : nullptr);
    ::tzset();
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(JournalFolder, FollowsTheXdgStateHomeElseHome) {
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
    Environment environment;
    environment.Set("XDG_STATE_HOME", c.xdg);
    environment.Set("HOME", c.home);
    EXPECT_EQ(Utf16ToUtf8(JournalFolder(u"Kestrelview")), Utf16ToUtf8(c.folder))
        << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
  }
}

TEST(LocalTime, FollowsTheTimeZone) {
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
    environment.Set("TZ", c.zone);
    ::tzset();
    EXPECT_EQ(Utf16ToUtf8(LocalTimeOfDay(c.seconds)), Utf16ToUtf8(c.timeOfDay)) << c.zone << " " << c.seconds;
    EXPECT_EQ(Utf16ToUtf8(LocalTimeStamp(c.seconds)), Utf16ToUtf8(c.stamp)) << c.zone << " " << c.seconds;
  }
  const int64_t now = WallClockMilliseconds();
  EXPECT_NEAR(static_cast<double>(now / 1000), static_cast<double>(::time(nullptr)), 2.0);
}

}  // namespace
}  // namespace kv
