/*
 * Cuts a path after its last counted separator, in one scan that takes the separator rules as
 * functions. FolderPrefix picks the rules by the native path style.
 */
#include "platform/paths.h"

#include "platform/fs.h"

namespace kv {

namespace {

template <typename IsSeparator, typename IsSlash>
std::u16string PrefixBeforeLastComponent(std::u16string_view path, IsSeparator isSeparator, IsSlash isSlash) {
  size_t start = 0;
  // Stopping one short keeps path[i + 1] in range and ignores a final separator: "/a/b/" moves
  // start to 1, then 3, giving "/a/".
  for (size_t i = 0; i + 1 < path.size(); ++i) {
    if (isSeparator(path[i]) && !isSlash(path[i + 1])) start = i + 1;
  }
  return std::u16string(path.substr(0, start));
}

}  // namespace

std::u16string FolderPrefixPosix(std::u16string_view path) {
  const auto isSlash = [](char16_t c) { return c == u'/'; };
  return PrefixBeforeLastComponent(path, isSlash, isSlash);
}

std::u16string FolderPrefixWindows(std::u16string_view path) {
  // A colon separates but is no slash: "C:a" gives "C:", and "C:\a" gives "C:\".
  return PrefixBeforeLastComponent(
      path, [](char16_t c) { return c == u'\\' || c == u'/' || c == u':'; },
      [](char16_t c) { return c == u'\\' || c == u'/'; });
}

std::u16string FolderPrefix(std::u16string_view path) {
  return NativePathStyle() == PathStyle::Windows ? FolderPrefixWindows(path) : FolderPrefixPosix(path);
}

}  // namespace kv
