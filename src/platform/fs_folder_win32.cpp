/*
 * Lists a folder's names with a FindFirstFileW wildcard search, and reads a file's last write time
 * from its attributes, turning FILETIME into Unix milliseconds.
 */
#include <windows.h>

#include "platform/fs.h"
#include "platform/win32_files.h"

namespace kv {
namespace {

// FILETIME counts 100 ns from 1601; 11644473600 s lie before 1970.
int64_t UnixMs(const FILETIME& time) {
  const uint64_t ticks = (uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
  // 10,000 ticks make one millisecond; the subtraction is signed, so times before 1970 come out
  // negative.
  return static_cast<int64_t>(ticks / 10'000) - int64_t{11'644'473'600'000};
}

}  // namespace

bool ListFolder(const std::u16string& folder, std::vector<std::u16string>& names, int& error) {
  names.clear();
  std::wstring pattern = win32::Wide(folder);
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern.push_back(L'\\');
  pattern.push_back(L'*');
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD failure = ::GetLastError();
    // An empty folder still has "." and ".."; no match at all means none.
    if (failure == ERROR_FILE_NOT_FOUND) return true;
    error = failure == ERROR_DIRECTORY ? ENOTDIR : win32::ErrnoOf(failure);
    return false;
  }
  do {
    const std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(win32::FromWide(name));
  } while (::FindNextFileW(search, &found));
  // Taken before FindClose can overwrite it: the loop ends on errors too, and only
  // ERROR_NO_MORE_FILES means the list is complete.
  const DWORD failure = ::GetLastError();
  ::FindClose(search);
  if (failure != ERROR_NO_MORE_FILES) {
    error = win32::ErrnoOf(failure);
    return false;
  }
  return true;
}

bool FileModifiedMs(const std::u16string& path, int64_t& ms) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(win32::Wide(path).c_str(), GetFileExInfoStandard, &data)) return false;
  ms = UnixMs(data.ftLastWriteTime);
  return true;
}

}  // namespace kv
