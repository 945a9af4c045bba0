/*
 * Checks reading, creating, removing and renaming files, the write-permission test and the
 * decoding of text bytes against a real file system. The tests lay out their own files, links and
 * folders in a TempDir, make the call, and compare the result, the errno value in error and often
 * the bytes left on disk. Calls that must fail are also checked for what they left alone, such as
 * the target of a link.
 */
#include "platform/fs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "support/file_size_limit.h"
#include "support/temp_dir.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

TEST(ReadWholeFile, ReadsOrSaysWhichStepFailed) {
  TempDir dir;
  WriteBytes(dir.path() / "ten.csv", "0123456789");
  // Opening a FIFO for reading normally blocks until a writer appears, so a plain blocking open
  // would hang the last row.
  ASSERT_EQ(::mkfifo(dir.str("fifo").c_str(), 0600), 0);
  const struct {
    const char* name;
    std::u16string path;
    // The limit is inclusive: the ten bytes of ten.csv pass with 10 and give EFBIG with 9.
    size_t maxBytes;
    ReadStatus status;
    int error;
    std::string bytes;
  } cases[] = {
      {"whole file", dir.u16("ten.csv"), 10, ReadStatus::Ok, 0, "0123456789"},
      {"missing", dir.u16("missing.csv"), 10, ReadStatus::OpenFailed, ENOENT, ""},
      {"missing folder", dir.u16("no/race.csv"), 10, ReadStatus::OpenFailed, ENOENT, ""},
      {"folder", dir.prefix(), 10, ReadStatus::OpenFailed, EISDIR, ""},
      {"one byte too many", dir.u16("ten.csv"), 9, ReadStatus::ReadFailed, EFBIG, ""},
      // A device has no size: the limit holds while reading.
      {"endless device", u"/dev/zero", 100000, ReadStatus::ReadFailed, EFBIG, ""},
      {"read error", u"/proc/self/mem", 100, ReadStatus::ReadFailed, EIO, ""},
      {"pipe without a writer does not wait", dir.u16("fifo"), 10, ReadStatus::Ok, 0, ""},
  };
  for (const auto& c : cases) {
    // Starts out non-empty so that the empty FIFO shows whether Ok replaces old contents: the
    // result must be "", not "stale".
    std::string bytes = "stale";
    int error = 0;
    EXPECT_EQ(ReadWholeFile(c.path, c.maxBytes, bytes, error), c.status) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
    // After a failure the contents of bytes are left unchecked, so these rows promise callers
    // nothing about them.
    if (c.status == ReadStatus::Ok) {
      EXPECT_EQ(bytes, c.bytes) << c.name;
    }
  }
}

TEST(WriteNewFile, CreatesOnlyWhereTheNameIsFree) {
  TempDir dir;
  WriteBytes(dir.path() / "victim", "victim");
  WriteBytes(dir.path() / "taken", "taken");
  // Following link would overwrite victim and following dangling would create nowhere; the checks
  // after the loop look for both.
  fs::create_symlink(dir.path() / "victim", dir.path() / "link");
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling");
  fs::create_directory(dir.path() / "folder");
  const struct {
    const char* name;
    std::string file;
    WriteStatus status;
    int error;
  } cases[] = {
      {"free name", "new.csv", WriteStatus::Ok, 0},
      {"existing file", "taken", WriteStatus::CreateFailed, EEXIST},
      {"link to a file", "link", WriteStatus::CreateFailed, EEXIST},
      {"link to nowhere", "dangling", WriteStatus::CreateFailed, EEXIST},
      {"folder", "folder", WriteStatus::CreateFailed, EEXIST},
      {"missing folder", "no/new.csv", WriteStatus::CreateFailed, ENOENT},
  };
  for (const auto& c : cases) {
    int error = 0;
    EXPECT_EQ(WriteNewFile(dir.u16(c.file), "new", /*syncToDisk=*/true, error), c.status) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
  }
  EXPECT_EQ(ReadBytes(dir.path() / "new.csv"), "new");
  EXPECT_EQ(ReadBytes(dir.path() / "victim"), "victim");
  EXPECT_EQ(ReadBytes(dir.path() / "taken"), "taken");
  EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));
}

TEST(WriteNewFile, ModeIsTheUsualLessTheUmask) {
  TempDir dir;
  // The umask belongs to the whole process. It is put back before the first ASSERT, which returns
  // on failure and would otherwise leave 077 to later tests.
  const mode_t old = ::umask(077);
  int error = 0;
  const WriteStatus status = WriteNewFile(dir.u16("private.csv"), "x", false, error);
  ::umask(old);
  ASSERT_EQ(status, WriteStatus::Ok);
  // 077 strips every group and other bit, which leaves exactly 0600.
  EXPECT_EQ(fs::status(dir.path() / "private.csv").permissions(), fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_EQ(WriteNewFile(dir.u16("usual.csv"), "x", false, error), WriteStatus::Ok);
  // Only the owner's bits are compared, because the others depend on the umask the test run
  // inherited.
  EXPECT_EQ(fs::status(dir.path() / "usual.csv").permissions() & fs::perms::owner_all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST(WriteNewFile, AFailedWriteRemovesThePartlyWrittenFile) {
  TempDir dir;
  // With a limit of 100 bytes, a write of 1000 can store the first 100 before it fails with EFBIG,
  // so there is a partial file to remove. Status and errno come back joined in one string.
  const auto outcome = test::RunWithFileSizeLimit(100, [&] {
    int error = 0;
    const WriteStatus status = WriteNewFile(dir.u16("big.csv"), std::string(1000, 'x'), true, error);
    return std::to_string(static_cast<int>(status)) + "|" + std::to_string(error);
  });
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(*outcome, std::to_string(static_cast<int>(WriteStatus::WriteFailed)) + "|" + std::to_string(EFBIG));
  EXPECT_FALSE(fs::exists(dir.path() / "big.csv"));
}

TEST(RemoveFile, RemovesALinkItselfNeverItsTargetNorAFolder) {
  TempDir dir;
  WriteBytes(dir.path() / "victim", "victim");
  fs::create_symlink(dir.path() / "victim", dir.path() / "link");
  fs::create_directory(dir.path() / "folder");
  int error = 0;
  EXPECT_TRUE(RemoveFile(dir.u16("link"), error));
  EXPECT_EQ(ReadBytes(dir.path() / "victim"), "victim");
  EXPECT_FALSE(RemoveFile(dir.u16("folder"), error));
  // Linux reports EISDIR when a folder is unlinked, where POSIX names EPERM.
  EXPECT_EQ(error, EISDIR);
  // ENOENT on the second try shows that the first call took away the link's own name.
  EXPECT_FALSE(RemoveFile(dir.u16("link"), error));
  EXPECT_EQ(error, ENOENT);
}

TEST(IsTransientReplaceError, OnlyABusyTargetIsWorthWaitingFor) {
  EXPECT_TRUE(IsTransientReplaceError(EBUSY));
  for (int error : {ENOENT, EACCES, EPERM, EISDIR, ENOTEMPTY, EEXIST, EINVAL, ENAMETOOLONG, EXDEV, EROFS, ENOSPC}) {
    EXPECT_FALSE(IsTransientReplaceError(error)) << error;
  }

  // What rename(2) gives for a folder in the way or a missing folder.
  TempDir dir;
  WriteBytes(dir.path() / "tmp.csv", "new");
  // The subfolder makes Current.csv a folder that is not empty, so no rename can replace it.
  fs::create_directories(dir.path() / "Current.csv" / "held");
  int error = 0;
  EXPECT_FALSE(RenameFile(dir.u16("tmp.csv"), dir.u16("Current.csv"), error));
  EXPECT_FALSE(IsTransientReplaceError(error)) << error;
  EXPECT_FALSE(RenameFile(dir.u16("tmp.csv"), dir.u16("no/Current.csv"), error));
  EXPECT_EQ(error, ENOENT);
  // The source has to survive both failed renames with its bytes intact.
  EXPECT_EQ(ReadBytes(dir.path() / "tmp.csv"), "new");
}

TEST(ExistingFileRefusesWriting, OnlyAnExistingFileWeMayNotWrite) {
  TempDir dir;
  WriteBytes(dir.path() / "mine", "x");
  int error = 0;
  // False covers a writable file as well as a missing one, so it does not tell that the file
  // exists.
  EXPECT_FALSE(ExistingFileRefusesWriting(dir.u16("mine"), error));
  EXPECT_FALSE(ExistingFileRefusesWriting(dir.u16("missing"), error));
  if (test::RunningAsRoot()) GTEST_SKIP() << "root may write any file";
  fs::permissions(dir.path() / "mine", fs::perms::owner_read);
  EXPECT_TRUE(ExistingFileRefusesWriting(dir.u16("mine"), error));
  EXPECT_EQ(error, EACCES);
}

TEST(DecodeAnsiText, Utf8WhenValidElseWindows1252) {
  // One invalid sequence switches the whole string to Windows-1252. In the second row \xE9 would
  // open a three-byte UTF-8 sequence, but a space follows, so \xE9, \x8A and \x9A are each read as
  // one character.
  const struct {
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {"Jos\xC3\xA9", u"Jos\u00E9"},
      {"Jos\xE9 \x8A\x9A", u"Jos\u00E9 \u0160\u0161"},
      {"\x80", u"\u20AC"},
      {"", u""},
  };
  for (const auto& c : cases) {
    std::u16string text = u"stale";
    DecodeAnsiText(c.bytes, text);
    EXPECT_EQ(text, c.text) << c.bytes;
  }
}

}  // namespace
}  // namespace kv
