// The lock that keeps a second owner out of a folder, on every system: a
// second open of the file is refused while the first holds it.
#include "platform/file_lock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "platform/fs.h"
#include "support/temp_dir.h"

namespace kv {
namespace {

using test::TempDir;

TEST(FileLock, SecondHolderIsRefusedUntilTheFirstLetsGo) {
  TempDir dir;
  const std::u16string path = dir.u16("owner.lock");
  int error = 0;
  {
    FileLock first;
    ASSERT_EQ(first.TryAcquire(path, error), FileLock::Result::Held) << error;
    EXPECT_TRUE(first.Held());
    EXPECT_EQ(first.TryAcquire(path, error), FileLock::Result::Held) << "holding already";
    FileLock second;
    EXPECT_EQ(second.TryAcquire(path, error), FileLock::Result::HeldByAnother);
    EXPECT_FALSE(second.Held());
    first.Release();
    EXPECT_FALSE(first.Held());
    ASSERT_EQ(second.TryAcquire(path, error), FileLock::Result::Held) << error;
    EXPECT_EQ(first.TryAcquire(path, error), FileLock::Result::HeldByAnother);
    // Others may still look at and name files in the folder meanwhile.
    std::string bytes;
    EXPECT_EQ(ReadWholeFile(path, 100, bytes, error), ReadStatus::Ok) << error;
  }
  // Let go with the object.
  FileLock third;
  EXPECT_EQ(third.TryAcquire(path, error), FileLock::Result::Held) << error;
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "owner.lock"));

  FileLock nowhere;
  EXPECT_EQ(nowhere.TryAcquire(dir.u16("missing/owner.lock"), error), FileLock::Result::Failed);
  EXPECT_EQ(error, ENOENT);
  std::filesystem::create_directory(dir.path() / "folder");
  EXPECT_EQ(nowhere.TryAcquire(dir.u16("folder"), error), FileLock::Result::Failed);
}

}  // namespace
}  // namespace kv
