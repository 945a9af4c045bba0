#include <windows.h>

#include "platform/file_lock.h"
#include "platform/win32_files.h"

namespace kv {

FileLock::~FileLock() { Release(); }

FileLock::Result FileLock::TryAcquire(const std::u16string& path, int& error) {
  if (Held()) return Result::Held;
  // Every sharing allowed: the lock, not the sharing mode, keeps a second
  // owner out, and a reader may still look at the folder.
  const HANDLE file = ::CreateFileW(win32::Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = win32::ErrnoOf(::GetLastError());
    return Result::Failed;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    ::CloseHandle(file);
    error = EEXIST;
    return Result::Failed;
  }
  OVERLAPPED at{};
  if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    const DWORD failure = ::GetLastError();
    ::CloseHandle(file);
    if (failure == ERROR_LOCK_VIOLATION || failure == ERROR_IO_PENDING) return Result::HeldByAnother;
    error = win32::ErrnoOf(failure);
    return Result::Failed;
  }
  handle_ = reinterpret_cast<intptr_t>(file);
  return Result::Held;
}

bool FileLock::Held() const { return handle_ != -1; }

void FileLock::Release() {
  if (!Held()) return;
  // The system lets go of the lock with the last handle of the file.
  ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
}

}  // namespace kv
