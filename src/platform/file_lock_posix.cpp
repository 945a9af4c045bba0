#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_lock.h"
#include "platform/fs.h"

namespace kv {

FileLock::~FileLock() { Release(); }

FileLock::Result FileLock::TryAcquire(const std::u16string& path, int& error) {
  if (Held()) return Result::Held;
  const int fd = ::open(NativePath(path).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) {
    error = errno == ELOOP ? EEXIST : errno;
    return Result::Failed;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    // A FIFO or device planted at the name is not ours to lock.
    error = S_ISREG(info.st_mode) ? errno : EEXIST;
    ::close(fd);
    return Result::Failed;
  }
  // flock, not fcntl: its lock belongs to this open file, so a second open
  // in the same process is refused as well, and a fork does not drop it.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const int failure = errno;
    ::close(fd);
    if (failure == EWOULDBLOCK) return Result::HeldByAnother;
    error = failure;
    return Result::Failed;
  }
  handle_ = fd;
  return Result::Held;
}

bool FileLock::Held() const { return handle_ >= 0; }

void FileLock::Release() {
  if (!Held()) return;
  // Closing the only descriptor of the open file releases the lock.
  ::close(static_cast<int>(handle_));
  handle_ = -1;
}

}  // namespace kv
