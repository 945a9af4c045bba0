/*
 * Lists a folder's names through opendir and readdir, and reads a file's last write time with
 * stat, which follows symbolic links.
 */
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/fs.h"

namespace kv {

bool ListFolder(const std::u16string& folder, std::vector<std::u16string>& names, int& error) {
  names.clear();
  DIR* dir = ::opendir(NativePath(folder).c_str());
  if (dir == nullptr) {
    error = errno;
    return false;
  }
  for (;;) {
    // readdir returns null both at the end and on an error; only errno, cleared before each call,
    // tells them apart.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.push_back(FromNativePath(name));
  }
  // Saved before closedir, which may change errno.
  const int failure = errno;
  ::closedir(dir);
  if (failure != 0) {
    error = failure;
    return false;
  }
  return true;
}

bool FileModifiedMs(const std::u16string& path, int64_t& ms) {
  struct stat info {};
  if (::stat(NativePath(path).c_str(), &info) != 0) return false;
  ms = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000;
  return true;
}

}  // namespace kv
