#pragma once
// File-system seams. Paths are UTF-16 in the model; on Linux they become
// UTF-8 at this edge, on Windows they stay UTF-16. Error numbers are the C
// runtime's errno values on every platform (2 missing, 13 denied, 17
// exists), so that messages read alike.
#include <cstdio>
#include <string>
#include <string_view>

namespace kv {

std::string NativePath(std::u16string_view path);
std::u16string FromNativePath(std::string_view path);

// Full path of the running executable (/proc/self/exe on Linux,
// GetModuleFileNameW on Windows).
std::u16string ExecutablePath();

// The C runtime stream of a file in binary mode ("rb" or "wb"), opened by
// its full UTF-16 name. nullptr with errno in error.
std::FILE* OpenFileStream(const std::u16string& path, const char* mode, int& error);

// Brings what was written to the stream's file to the disk (fsync,
// FlushFileBuffers). False with the error.
bool SyncFileStream(std::FILE* file, int& error);

// Removes a file; false when it could not (errno in error).
bool RemoveFile(const std::u16string& path, int& error);
// Renames from over to, replacing an existing target in one step (rename(2);
// on Windows MoveFileExW, never a delete first). False with the error when
// it cannot.
bool RenameFile(const std::u16string& from, const std::u16string& to, int& error);

bool PathExists(const std::u16string& path);

// The file a path finally names, through any symbolic links; the path
// itself when it does not exist yet.
std::u16string ResolveLinks(const std::u16string& path);

// Gives to the permission bits of from, where from exists.
void CopyFileMode(const std::u16string& from, const std::u16string& to);

void SleepMilliseconds(int milliseconds);

}  // namespace kv
