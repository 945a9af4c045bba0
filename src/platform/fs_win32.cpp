#include <windows.h>

#include <io.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/fs.h"
#include "text/utf.h"

namespace kv {
namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t));

std::wstring Wide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

std::u16string FromWide(std::wstring_view text) { return std::u16string(text.begin(), text.end()); }

// The runtime's errno for a system error, so that messages give the same
// numbers as on Linux (and as the runtime's own file functions).
int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_CANNOT_MAKE:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    default:
      return EIO;
  }
}

int LastErrno() { return ErrnoOf(::GetLastError()); }

bool IsFolder(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

std::string NativePath(std::u16string_view path) { return Utf16ToUtf8(path); }

std::u16string FromNativePath(std::string_view path) { return Utf8ToUtf16(path); }

std::u16string ExecutablePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    // A full buffer means the name was cut; long paths reach 32,767 units.
    if (n < buffer.size()) {
      buffer.resize(n);
      return FromWide(buffer);
    }
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
}

std::FILE* OpenFileStream(const std::u16string& path, const char* mode, int& error) {
  const std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
  errno = 0;
  const std::wstring wide = Wide(path);
  std::FILE* file = ::_wfopen(wide.c_str(), wideMode.c_str());
  if (file != nullptr) return file;
  // The runtime says "denied" for a folder; the callers tell the operator
  // that a folder is in the way, as on Linux.
  error = IsFolder(wide) ? EISDIR : errno != 0 ? errno : EIO;
  return nullptr;
}

bool SyncFileStream(std::FILE* file, int& error) {
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(file)));
  if (handle != INVALID_HANDLE_VALUE && ::FlushFileBuffers(handle)) return true;
  error = handle == INVALID_HANDLE_VALUE ? EBADF : LastErrno();
  return false;
}

bool RemoveFile(const std::u16string& path, int& error) {
  const std::wstring wide = Wide(path);
  if (::DeleteFileW(wide.c_str())) return true;
  error = IsFolder(wide) ? EISDIR : LastErrno();
  return false;
}

bool RenameFile(const std::u16string& from, const std::u16string& to, int& error) {
  const std::wstring target = Wide(to);
  // One replacing move: a reader of the target finds the old file or the
  // new one, never none.
  if (::MoveFileExW(Wide(from).c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  const DWORD failure = ::GetLastError();
  error = failure == ERROR_ACCESS_DENIED && IsFolder(target) ? EISDIR : ErrnoOf(failure);
  return false;
}

bool PathExists(const std::u16string& path) {
  // A link counts as itself, whatever it points to.
  return ::GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::u16string ResolveLinks(const std::u16string& path) {
  const HANDLE file = ::CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return path;
  std::wstring buffer(MAX_PATH, L'\0');
  DWORD n = ::GetFinalPathNameByHandleW(file, buffer.data(), static_cast<DWORD>(buffer.size()), VOLUME_NAME_DOS);
  if (n >= buffer.size()) {
    buffer.resize(n);
    n = ::GetFinalPathNameByHandleW(file, buffer.data(), static_cast<DWORD>(buffer.size()), VOLUME_NAME_DOS);
  }
  ::CloseHandle(file);
  if (n == 0 || n >= buffer.size()) return path;
  buffer.resize(n);
  // The answer carries the long-path prefix: \\?\C:\... or \\?\UNC\server\...
  constexpr std::wstring_view kUnc = L"\\\\?\\UNC\\";
  constexpr std::wstring_view kLocal = L"\\\\?\\";
  if (buffer.starts_with(kUnc)) return u"\\\\" + FromWide(std::wstring_view(buffer).substr(kUnc.size()));
  if (buffer.starts_with(kLocal)) return FromWide(std::wstring_view(buffer).substr(kLocal.size()));
  return FromWide(buffer);
}

// A new file takes the folder's inherited permissions; there are no mode
// bits to carry over.
void CopyFileMode(const std::u16string&, const std::u16string&) {}

void SleepMilliseconds(int milliseconds) { ::Sleep(static_cast<DWORD>(milliseconds < 0 ? 0 : milliseconds)); }

}  // namespace kv
