#include <windows.h>

#include <algorithm>
#include <cerrno>

#include "platform/append_file.h"
#include "platform/win32_files.h"

namespace kv {
namespace {

HANDLE AsHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// Write access for the appends and their flushes, attributes for the check
// that the file is a plain one.
constexpr DWORD kAccess = FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
// Readers are welcome; the second handle needs write shared; delete
// shared lets the journal rename the file while it is open.
constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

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
  // FILE_APPEND_DATA alone: every write lands at the end of the file.
  // FILE_FLAG_OPEN_REPARSE_POINT: a link or junction is the name itself,
  // refused below, never its target.
  const HANDLE file =
      ::CreateFileW(win32::Wide(path).c_str(), kAccess, kShare, nullptr,
                    mode == Mode::CreateNew ? CREATE_NEW : OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = win32::ErrnoOf(::GetLastError());
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  int failure = 0;
  if (!::GetFileInformationByHandle(file, &info)) {
    failure = win32::ErrnoOf(::GetLastError());
  } else if ((info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
             ::GetFileType(file) != FILE_TYPE_DISK) {
    failure = mode == Mode::CreateNew ? EEXIST : EINVAL;
  }
  HANDLE syncFile = INVALID_HANDLE_VALUE;
  if (failure == 0) {
    // A file object of its own, so a flush never holds up an append; write
    // access at an offset for WriteAt.
    syncFile = ::ReOpenFile(file, FILE_WRITE_DATA | FILE_APPEND_DATA, kShare, 0);
    if (syncFile == INVALID_HANDLE_VALUE) failure = win32::ErrnoOf(::GetLastError());
  }
  if (failure != 0) {
    ::CloseHandle(file);
    error = failure;
    return false;
  }
  handle_ = reinterpret_cast<intptr_t>(file);
  syncHandle_ = reinterpret_cast<intptr_t>(syncFile);
  return true;
}

bool AppendFile::IsOpen() const { return handle_ != -1; }

namespace {

// Writes all of bytes, in chunks WriteFile takes, through
// write(data, chunk, done, written); a write of nothing is an error.
template <class Write>
bool WriteWhole(std::string_view bytes, int& error, Write write) {
  size_t done = 0;
  while (done < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    if (!write(bytes.data() + done, chunk, done, written)) {
      error = win32::ErrnoOf(::GetLastError());
      return false;
    }
    if (written == 0) {
      error = EIO;
      return false;
    }
    done += written;
  }
  return true;
}

}  // namespace

bool AppendFile::Append(std::string_view bytes, int& error) {
  if (!IsOpen()) {
    error = EBADF;
    return false;
  }
  return WriteWhole(bytes, error, [this](const char* data, DWORD chunk, size_t, DWORD& written) {
    return ::WriteFile(AsHandle(handle_), data, chunk, &written, nullptr) != 0;
  });
}

bool AppendFile::Sync(int& error) {
  if (!IsOpen()) {
    error = EBADF;
    return false;
  }
  if (::FlushFileBuffers(AsHandle(syncHandle_))) return true;
  error = win32::ErrnoOf(::GetLastError());
  return false;
}

bool AppendFile::WriteAt(uint64_t offset, std::string_view bytes, int& error) {
  if (!IsOpen()) {
    error = EBADF;
    return false;
  }
  return WriteWhole(bytes, error, [this, offset](const char* data, DWORD chunk, size_t done, DWORD& written) {
    OVERLAPPED at{};
    const uint64_t position = offset + done;
    at.Offset = static_cast<DWORD>(position & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    return ::WriteFile(AsHandle(syncHandle_), data, chunk, &written, &at) != 0;
  });
}

bool AppendFile::Close(int& error) {
  if (!IsOpen()) return true;
  int failure = 0;
  if (!::CloseHandle(AsHandle(syncHandle_))) failure = win32::ErrnoOf(::GetLastError());
  if (!::CloseHandle(AsHandle(handle_)) && failure == 0) failure = win32::ErrnoOf(::GetLastError());
  handle_ = -1;
  syncHandle_ = -1;
  if (failure == 0) return true;
  error = failure;
  return false;
}

}  // namespace kv
