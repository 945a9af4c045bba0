#pragma once
// File-system seams: the only place the tool calls the OS for files. Paths
// are UTF-16 as everywhere in the model. Error numbers are the C runtime's
// errno values on every platform (2 missing, 13 denied, 17 exists, 21 a
// folder, 22 invalid, 27 too large, 28 disk full), so messages read alike;
// a Windows implementation maps its system errors onto them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

// UTF-8 form of a path (what POSIX calls take, and what tools read from a
// command line), and back.
std::string NativePath(std::u16string_view path);
std::u16string FromNativePath(std::string_view path);

// Full path of the running executable.
std::u16string ExecutablePath();

// Which characters end a folder name in a path the operator picked.
enum class PathStyle {
  Posix,    // "/" only; a backslash is part of a file name
  Windows,  // "\" and "/", and ":" after a drive letter
};
PathStyle NativePathStyle();

// ---------------------------------------------------------------- reading

enum class ReadStatus { Ok, OpenFailed, ReadFailed };

// Reads the whole file at path into bytes (replacing its content).
// - OpenFailed: the file cannot be opened (error 2, 13, ...) or is a
//   folder (21). Nothing was read.
// - ReadFailed: the file is larger than maxBytes (27, checked before
//   anything is read, and again while reading, for a file that grows or a
//   device without a size), or a read failed (its error).
// bytes is unspecified after a failure. Never blocks on a FIFO without a
// writer; interrupted reads are resumed.
ReadStatus ReadWholeFile(const std::u16string& path, size_t maxBytes, std::string& bytes, int& error);

// ---------------------------------------------------------------- writing

enum class WriteStatus { Ok, CreateFailed, WriteFailed };

// Creates path as a new file and writes bytes to it.
// - The name must be free: an existing file, folder or symbolic link makes
//   it fail with CreateFailed and 17, and a link is never followed
//   (O_CREAT | O_EXCL | O_NOFOLLOW; on Windows CREATE_NEW without following
//   a reparse point). Callers that reuse a temporary name remove it first.
// - Mode 0644 less the umask on POSIX; ordinary attributes on Windows.
// - CreateFailed: nothing was created (error of the create: 2, 13, 17...).
// - WriteFailed: a write (each one checked, short writes continued), the
//   sync or the close failed (28 disk full, 27 over a size limit, 5 I/O);
//   the partly written file has been removed again.
// - syncToDisk: the data reach the disk before Ok is returned.
WriteStatus WriteNewFile(const std::u16string& path, std::string_view bytes, bool syncToDisk, int& error);

// ---------------------------------------------------------------- names

// Removes the name path: a file, or a symbolic link itself (never what it
// points to). A folder is not removed (21 or 1). False with the error; a
// name that does not exist gives 2.
bool RemoveFile(const std::u16string& path, int& error);

// Moves from to the name to, replacing an existing file there in one step,
// so a reader finds either the old or the new file (rename(2); on Windows a
// replacing move). False with the error when it cannot (to is a folder: 21;
// denied: 13; missing folder: 2; to held open by another program on
// Windows: 13 or the sharing violation mapped to 13). from is left as it
// was on failure.
bool RenameFile(const std::u16string& from, const std::u16string& to, int& error);

// Whether a RenameFile failure with this error may clear by itself within
// a second, so trying again is worth a pause: a reader holding the target
// (Windows: sharing violation, access denied; Linux: 16, busy, as network
// file systems report a file in use). Never for a missing folder (2), a
// folder in the way (21, 39), or a name that cannot exist (22, 36).
bool IsTransientReplaceError(int error);

// True with the error (13) when path names an existing file that this user
// may not write (Linux: access(W_OK); Windows: the read-only attribute).
// False when it does not exist or may be written.
bool ExistingFileRefusesWriting(const std::u16string& path, int& error);

bool PathExists(const std::u16string& path);

// Creates the folder path and every missing folder above it (mkdir -p);
// a trailing separator is allowed. Existing folders are fine. Folders made
// here get mode 0700 on POSIX: only the tool's own private folders are made
// this way. False with the error: 20 when a file is in the way, 13 denied.
bool CreateFolders(const std::u16string& path, int& error);

// Makes the names in folder (files created, renamed or removed there)
// durable, as a file's sync makes its data durable: fsync of the folder on
// POSIX. Windows file systems journal their names; nothing to do there.
bool SyncFolder(const std::u16string& folder, int& error);

// The file a path finally names, through any symbolic links; the path
// itself when it does not exist yet.
std::u16string ResolveLinks(const std::u16string& path);

// The names in folder (no "." or ".."), in no particular order, replacing
// names' content. False with the error (2 missing, 20 not a folder).
bool ListFolder(const std::u16string& folder, std::vector<std::u16string>& names, int& error);

// When the file at path was last written, in milliseconds since 1970 UTC;
// false when it cannot be found.
bool FileModifiedMs(const std::u16string& path, int64_t& ms);

// Gives to the permission bits of from, where from exists.
void CopyFileMode(const std::u16string& from, const std::u16string& to);

void SleepMilliseconds(int milliseconds);

// ---------------------------------------------------------------- 8-bit text

// Decodes 8-bit text of the operator's code page into into (replacing its
// content). Windows: the thread's ANSI code page. Linux, which has none:
// valid UTF-8 as UTF-8, anything else as Windows-1252; the caller decides
// the unit (the player import decodes field by field).
void DecodeAnsiText(std::string_view bytes, std::u16string& into);

}  // namespace kv
