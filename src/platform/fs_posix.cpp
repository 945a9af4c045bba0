#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/fs.h"
#include "text/utf.h"

namespace kv {

namespace {

constexpr size_t kReadBlock = 64 * 1024;

// Closes a descriptor on every path out of a function.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and reports the close's error (0 when it succeeded).
  int Close() {
    const int fd = fd_;
    fd_ = -1;
    return fd >= 0 && ::close(fd) != 0 && errno != EINTR ? errno : 0;
  }

 private:
  int fd_;
};

}  // namespace

std::string NativePath(std::u16string_view path) { return Utf16ToUtf8(path); }

std::u16string FromNativePath(std::string_view path) { return Utf8ToUtf16(path); }

std::u16string ExecutablePath() {
  std::string buffer(PATH_MAX, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n <= 0) return {};
  buffer.resize(static_cast<size_t>(n));
  return FromNativePath(buffer);
}

PathStyle NativePathStyle() { return PathStyle::Posix; }

ReadStatus ReadWholeFile(const std::u16string& path, size_t maxBytes, std::string& bytes, int& error) {
  // Non-blocking, so a FIFO without a writer reads as empty instead of
  // hanging the window.
  Descriptor fd(::open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) {
    error = errno;
    return ReadStatus::OpenFailed;
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) {
    error = errno;
    return ReadStatus::ReadFailed;
  }
  if (S_ISDIR(info.st_mode)) {
    error = EISDIR;
    return ReadStatus::OpenFailed;
  }
  if (info.st_size < 0 || static_cast<unsigned long long>(info.st_size) > maxBytes) {
    error = EFBIG;
    return ReadStatus::ReadFailed;
  }
  bytes.clear();
  bytes.reserve(static_cast<size_t>(info.st_size));
  // Reads go through a fixed block, so bytes grows only by what arrived:
  // sizing it a block ahead zero-filled and reallocated 128 KiB for every
  // small file.
  char block[kReadBlock];
  for (;;) {
    // One byte beyond the limit is enough to know the file is too large.
    const size_t room = maxBytes - bytes.size() + 1;
    const size_t want = room < kReadBlock ? room : kReadBlock;
    const ssize_t got = ::read(fd.get(), block, want);
    if (got < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return ReadStatus::ReadFailed;
    }
    if (got == 0) break;
    bytes.append(block, static_cast<size_t>(got));
    if (bytes.size() > maxBytes) {
      error = EFBIG;
      return ReadStatus::ReadFailed;
    }
  }
  return ReadStatus::Ok;
}

WriteStatus WriteNewFile(const std::u16string& path, std::string_view bytes, bool syncToDisk, int& error) {
  const std::string native = NativePath(path);
  Descriptor fd(::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (fd.get() < 0) {
    error = errno;
    return WriteStatus::CreateFailed;
  }
  int failure = 0;
  size_t done = 0;
  while (failure == 0 && done < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      failure = errno;
    } else if (n == 0) {
      failure = EIO;
    }
  }
  if (failure == 0 && syncToDisk && ::fsync(fd.get()) != 0) failure = errno;
  const int closeError = fd.Close();
  if (failure == 0) failure = closeError;
  if (failure == 0) return WriteStatus::Ok;
  // A short file must never be taken for a complete one.
  ::unlink(native.c_str());
  error = failure;
  return WriteStatus::WriteFailed;
}

bool RemoveFile(const std::u16string& path, int& error) {
  if (::unlink(NativePath(path).c_str()) == 0) return true;
  error = errno;
  return false;
}

bool RenameFile(const std::u16string& from, const std::u16string& to, int& error) {
  if (std::rename(NativePath(from).c_str(), NativePath(to).c_str()) == 0) return true;
  error = errno;
  return false;
}

bool IsTransientReplaceError(int error) { return error == EBUSY; }

bool ExistingFileRefusesWriting(const std::u16string& path, int& error) {
  const std::string native = NativePath(path);
  if (::access(native.c_str(), F_OK) != 0) return false;
  if (::access(native.c_str(), W_OK) == 0) return false;
  error = errno;
  return true;
}

bool PathExists(const std::u16string& path) {
  struct stat info {};
  return ::lstat(NativePath(path).c_str(), &info) == 0;
}

namespace {

// One folder of CreateFolders: made, or already a folder.
int MakeOneFolder(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
  if (errno != ENOENT) return errno;
  if (::mkdir(path.c_str(), 0700) == 0) return 0;
  const int failure = errno;
  // Made meanwhile by someone else: as good as made here.
  if (failure == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return 0;
  return failure;
}

}  // namespace

bool CreateFolders(const std::u16string& path, int& error) {
  const std::string native = NativePath(path);
  if (native.empty()) {
    error = ENOENT;
    return false;
  }
  for (size_t i = 1; i <= native.size(); ++i) {
    if (i < native.size() && native[i] != '/') continue;
    if (native[i - 1] == '/') continue;  // "//" or the trailing separator
    const int failure = MakeOneFolder(native.substr(0, i));
    if (failure != 0) {
      error = failure;
      return false;
    }
  }
  return true;
}

bool SyncFolder(const std::u16string& folder, int& error) {
  Descriptor fd(::open(NativePath(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  int failure = fd.get() < 0 ? errno : 0;
  if (failure == 0 && ::fsync(fd.get()) != 0) failure = errno;
  if (failure == 0) failure = fd.Close();
  if (failure == 0) return true;
  error = failure;
  return false;
}

std::u16string ResolveLinks(const std::u16string& path) {
  char* resolved = ::realpath(NativePath(path).c_str(), nullptr);
  if (resolved == nullptr) return path;
  std::u16string result = FromNativePath(resolved);
  std::free(resolved);
  return result;
}

void CopyFileMode(const std::u16string& from, const std::u16string& to) {
  struct stat info {};
  if (::stat(NativePath(from).c_str(), &info) != 0) return;
  ::chmod(NativePath(to).c_str(), info.st_mode & 07777);
}

void SleepMilliseconds(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// Start lists come from today's tools in UTF-8 and from older Windows tools
// in Windows-1252; a text that is valid UTF-8 is almost never meant as
// Windows-1252.
void DecodeAnsiText(std::string_view bytes, std::u16string& into) {
  into.clear();
  if (IsValidUtf8(bytes)) {
    AppendUtf8AsUtf16(bytes, into);
  } else {
    into = Windows1252ToUtf16(bytes);
  }
}

}  // namespace kv
