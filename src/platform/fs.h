#pragma once
// File-system seams. Paths are UTF-16 in the model; on Linux they become
// UTF-8 at this edge.
#include <string>
#include <string_view>

namespace kv {

std::string NativePath(std::u16string_view path);
std::u16string FromNativePath(std::string_view path);

// Full path of the running executable (/proc/self/exe on Linux).
std::u16string ExecutablePath();

// Removes a file; false when it could not (errno in error).
bool RemoveFile(const std::u16string& path, int& error);
// Renames from over to. On Linux rename(2) replaces an existing target
// atomically; false with errno in error when it cannot.
bool RenameFile(const std::u16string& from, const std::u16string& to, int& error);

bool PathExists(const std::u16string& path);

// The file a path finally names, through any symbolic links; the path
// itself when it does not exist yet.
std::u16string ResolveLinks(const std::u16string& path);

// Gives to the permission bits of from, where from exists.
void CopyFileMode(const std::u16string& from, const std::u16string& to);

void SleepMilliseconds(int milliseconds);

}  // namespace kv
