#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/append_file.h"
#include "platform/fs.h"

namespace kv {

namespace {

// Writes all of bytes through write(data, count, done), which writes at
// most count bytes of data and returns how many, or -1 with errno; a
// signal's interruption is tried again.
template <class Write>
bool WriteWhole(std::string_view bytes, int& error, Write write) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(bytes.data() + done, bytes.size() - done, done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n == 0) {
      error = EIO;
      return false;
    } else if (errno != EINTR) {
      error = errno;
      return false;
    }
  }
  return true;
}

}  // namespace

AppendFile::~AppendFile() {
  int ignored = 0;
  Close(ignored);
}

bool AppendFile::Open(const std::u16string& path, Mode mode, int& error) {
  if (IsOpen()) {
    error = EINVAL;
    return false;
  }
  // Non-blocking while opening, so a FIFO planted at the name cannot hang
  // the caller; it is refused below as not a plain file.
  int flags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  if (mode == Mode::CreateNew) flags |= O_CREAT | O_EXCL;
  const int fd = ::open(NativePath(path).c_str(), flags, 0600);
  if (fd < 0) {
    // O_NOFOLLOW on a link gives ELOOP: the name is taken, not ours to use.
    error = errno == ELOOP ? (mode == Mode::CreateNew ? EEXIST : EINVAL) : errno;
    return false;
  }
  struct stat info {};
  int failure = 0;
  if (::fstat(fd, &info) != 0) {
    failure = errno;
  } else if (!S_ISREG(info.st_mode)) {
    failure = mode == Mode::CreateNew ? EEXIST : EINVAL;
  } else if (::fcntl(fd, F_SETFL, O_APPEND) != 0) {
    failure = errno;
  }
  // The in-place handle: Linux's pwrite on an O_APPEND descriptor appends
  // whatever the offset. It must be the very file just opened.
  int inPlace = -1;
  if (failure == 0) {
    inPlace = ::open(NativePath(path).c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    struct stat again {};
    if (inPlace < 0) {
      failure = errno;
    } else if (::fstat(inPlace, &again) != 0 || again.st_dev != info.st_dev || again.st_ino != info.st_ino) {
      failure = EEXIST;
    }
  }
  if (failure != 0) {
    if (inPlace >= 0) ::close(inPlace);
    ::close(fd);
    error = failure;
    return false;
  }
  handle_ = fd;
  syncHandle_ = inPlace;
  return true;
}

bool AppendFile::IsOpen() const { return handle_ >= 0; }

bool AppendFile::Append(std::string_view bytes, int& error) {
  if (!IsOpen()) {
    error = EBADF;
    return false;
  }
  const int fd = static_cast<int>(handle_);
  return WriteWhole(bytes, error, [fd](const char* data, size_t count, size_t) { return ::write(fd, data, count); });
}

bool AppendFile::Sync(int& error) {
  if (!IsOpen()) {
    error = EBADF;
    return false;
  }
  while (::fdatasync(static_cast<int>(handle_)) != 0) {
    if (errno != EINTR) {
      error = errno;
      return false;
    }
  }
  return true;
}

bool AppendFile::WriteAt(uint64_t offset, std::string_view bytes, int& error) {
  if (!IsOpen()) {
    error = EBADF;
    return false;
  }
  const int fd = static_cast<int>(syncHandle_);
  return WriteWhole(bytes, error, [fd, offset](const char* data, size_t count, size_t done) {
    return ::pwrite(fd, data, count, static_cast<off_t>(offset + done));
  });
}

bool AppendFile::Close(int& error) {
  if (!IsOpen()) return true;
  const int fd = static_cast<int>(handle_);
  handle_ = -1;
  ::close(static_cast<int>(syncHandle_));
  syncHandle_ = -1;
  // After EINTR the descriptor is gone on Linux: never close it twice.
  if (::close(fd) != 0 && errno != EINTR) {
    error = errno;
    return false;
  }
  return true;
}

}  // namespace kv
