#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/fs.h"
#include "text/utf.h"

namespace kv {

std::string NativePath(std::u16string_view path) { return Utf16ToUtf8(path); }

std::u16string FromNativePath(std::string_view path) { return Utf8ToUtf16(path); }

std::u16string ExecutablePath() {
  std::string buffer(PATH_MAX, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n <= 0) return {};
  buffer.resize(static_cast<size_t>(n));
  return FromNativePath(buffer);
}

std::FILE* OpenFileStream(const std::u16string& path, const char* mode, int& error) {
  std::FILE* file = std::fopen(NativePath(path).c_str(), mode);
  if (file == nullptr) error = errno;
  return file;
}

bool SyncFileStream(std::FILE* file, int& error) {
  if (::fsync(::fileno(file)) == 0) return true;
  error = errno;
  return false;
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

bool PathExists(const std::u16string& path) {
  struct stat info {};
  return ::lstat(NativePath(path).c_str(), &info) == 0;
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

}  // namespace kv
