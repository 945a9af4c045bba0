#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>

#include "platform/fs.h"
#include "platform/win32_files.h"
#include "text/utf.h"

namespace kv {
namespace {

using win32::ErrnoOf;
using win32::FromWide;
using win32::Wide;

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

PathStyle NativePathStyle() { return PathStyle::Windows; }

ReadStatus ReadWholeFile(const std::u16string& path, size_t maxBytes, std::string& bytes, int& error) {
  const std::wstring wide = Wide(path);
  // Others may go on writing, renaming or replacing the file meanwhile.
  const HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD failure = ::GetLastError();
    error = failure == ERROR_ACCESS_DENIED && IsFolder(wide) ? EISDIR : ErrnoOf(failure);
    return ReadStatus::OpenFailed;
  }
  ReadStatus status = ReadStatus::Ok;
  bytes.clear();
  LARGE_INTEGER size{};
  if (::GetFileType(file) == FILE_TYPE_DISK && ::GetFileSizeEx(file, &size)) {
    if (static_cast<unsigned long long>(size.QuadPart) > maxBytes) {
      error = EFBIG;
      status = ReadStatus::ReadFailed;
    } else {
      bytes.reserve(static_cast<size_t>(size.QuadPart));
    }
  }
  constexpr DWORD kChunk = 64 * 1024;
  while (status == ReadStatus::Ok) {
    const size_t old = bytes.size();
    bytes.resize(old + kChunk);
    DWORD got = 0;
    if (!::ReadFile(file, bytes.data() + old, kChunk, &got, nullptr)) {
      const DWORD failure = ::GetLastError();
      bytes.resize(old);
      if (failure == ERROR_BROKEN_PIPE || failure == ERROR_HANDLE_EOF) break;
      error = ErrnoOf(failure);
      status = ReadStatus::ReadFailed;
      break;
    }
    bytes.resize(old + got);
    if (bytes.size() > maxBytes) {
      error = EFBIG;
      status = ReadStatus::ReadFailed;
    }
    if (got == 0) break;
  }
  ::CloseHandle(file);
  return status;
}

WriteStatus WriteNewFile(const std::u16string& path, std::string_view bytes, bool syncToDisk, int& error) {
  const std::wstring wide = Wide(path);
  // CREATE_NEW fails on any existing name; with FILE_FLAG_OPEN_REPARSE_POINT
  // a planted link or junction is never followed to its target.
  const HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = ErrnoOf(::GetLastError());
    return WriteStatus::CreateFailed;
  }
  // What was created must be a plain file of its own, whatever a file
  // system without CREATE_NEW semantics for links did.
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
      info.nNumberOfLinks != 1) {
    ::CloseHandle(file);
    error = EEXIST;
    return WriteStatus::CreateFailed;
  }
  int failure = 0;
  size_t done = 0;
  while (failure == 0 && done < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data() + done, chunk, &written, nullptr)) {
      failure = LastErrno();
    } else if (written == 0) {
      failure = EIO;
    }
    done += written;
  }
  if (failure == 0 && syncToDisk && !::FlushFileBuffers(file)) failure = LastErrno();
  if (!::CloseHandle(file) && failure == 0) failure = LastErrno();
  if (failure != 0) {
    ::DeleteFileW(wide.c_str());
    error = failure;
    return WriteStatus::WriteFailed;
  }
  return WriteStatus::Ok;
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

// A reader that holds the target without sharing delete makes the move
// fail for a moment (sharing violation or access denied, both 13 here).
bool IsTransientReplaceError(int error) { return error == EACCES || error == EBUSY; }

bool ExistingFileRefusesWriting(const std::u16string& path, int& error) {
  const DWORD attributes = ::GetFileAttributesW(Wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
  if ((attributes & FILE_ATTRIBUTE_READONLY) == 0) return false;
  error = EACCES;
  return true;
}

bool PathExists(const std::u16string& path) {
  // A link counts as itself, whatever it points to.
  return ::GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

namespace {

// Where the folders of a path begin: after a drive ("C:"), after the share
// of a network path (\\server\share), after a long-path prefix (\\?\).
size_t FirstFolderStart(std::wstring_view path) {
  const auto isSeparator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
  size_t at = 0;
  bool network = false;
  if (path.starts_with(L"\\\\?\\UNC\\")) {
    at = 8;
    network = true;
  } else if (path.starts_with(L"\\\\?\\")) {
    at = 4;
  } else if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
    at = 2;
    network = true;
  }
  if (!network) return path.size() >= at + 2 && path[at + 1] == L':' ? at + 2 : at;
  // Server and share are no folders that can be made.
  while (at < path.size() && !isSeparator(path[at])) ++at;
  if (at < path.size()) ++at;
  while (at < path.size() && !isSeparator(path[at])) ++at;
  return at;
}

}  // namespace

bool CreateFolders(const std::u16string& path, int& error) {
  const std::wstring wide = Wide(path);
  if (wide.empty()) {
    error = ENOENT;
    return false;
  }
  const auto isSeparator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
  for (size_t i = FirstFolderStart(wide) + 1; i <= wide.size(); ++i) {
    if (i < wide.size() && !isSeparator(wide[i])) continue;
    if (isSeparator(wide[i - 1])) continue;
    const std::wstring folder = wide.substr(0, i);
    const DWORD attributes = ::GetFileAttributesW(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
      error = ENOTDIR;
      return false;
    }
    if (!::CreateDirectoryW(folder.c_str(), nullptr)) {
      const DWORD failure = ::GetLastError();
      if (failure == ERROR_ALREADY_EXISTS && IsFolder(folder)) continue;
      error = ErrnoOf(failure);
      return false;
    }
  }
  return true;
}

// NTFS journals its names: a created or renamed file survives a power cut
// without a flush of the folder.
bool SyncFolder(const std::u16string&, int&) { return true; }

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

void DecodeAnsiText(std::string_view bytes, std::u16string& into) {
  into.clear();
  if (bytes.empty()) return;
  // The thread's ANSI code page, as the start lists of Windows tools use.
  const int length = static_cast<int>(std::min<size_t>(bytes.size(), INT_MAX));
  const int units = ::MultiByteToWideChar(CP_THREAD_ACP, 0, bytes.data(), length, nullptr, 0);
  if (units <= 0) return;
  std::wstring wide(static_cast<size_t>(units), L'\0');
  ::MultiByteToWideChar(CP_THREAD_ACP, 0, bytes.data(), length, wide.data(), units);
  into = FromWide(wide);
}

}  // namespace kv
