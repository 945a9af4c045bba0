#pragma once
// The folder of a path, as the operator's settings and the executable's
// path need it.
#include <string>
#include <string_view>

namespace kv {

// path with its last component cut off; the separator stays, so a file
// name can follow. It ends right after the last separator that is followed
// by something other than a slash or the end, so a trailing separator does
// not start a component of its own. Empty without a separator. Which
// characters separate is the platform's: "/" on Linux; "\", "/" and ":" on
// Windows (a backslash is an ordinary name character on Linux).
std::u16string FolderPrefix(std::u16string_view path);
std::u16string FolderPrefixPosix(std::u16string_view path);
std::u16string FolderPrefixWindows(std::u16string_view path);

}  // namespace kv
