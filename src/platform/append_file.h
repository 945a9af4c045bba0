#pragma once
// An append-only log file. Unlike every other file of the tool it stays open
// for as long as its owner logs: a record handed to the system with one
// write survives the end of the process, killed or not, without a reopen
// per record. The error convention is fs.h's (errno numbers everywhere).
#include <cstdint>
#include <string>
#include <string_view>

namespace kv {

class AppendFile {
 public:
  enum class Mode {
    CreateNew,     // the name must be free (O_EXCL; Windows CREATE_NEW)
    OpenExisting,  // an existing plain file, written on at its end
  };

  AppendFile() = default;
  ~AppendFile();  // closes, errors ignored: Close() to see them
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  // Opens path for appending; a symbolic link (reparse point) is never
  // followed and anything but a plain file is refused (17 for CreateNew,
  // 22 for OpenExisting). Others may read the file meanwhile, and (Windows)
  // rename or remove it. Mode 0600 for
  // a new file on POSIX.
  bool Open(const std::u16string& path, Mode mode, int& error);
  bool IsOpen() const;

  // Writes bytes at the end of the file: one system write in the normal
  // case, short writes continued, interrupted ones resumed. After a failure
  // the file may end in part of bytes.
  bool Append(std::string_view bytes, int& error);

  // Brings what was appended to the disk (fdatasync; FlushFileBuffers). It
  // may run on another thread than Append, at the same time, and never
  // holds up an Append there; Open and Close must not run during either.
  bool Sync(int& error);

  // Writes bytes over the file's own bytes at offset, through a second,
  // non-appending handle of the same file. Over bytes that exist already it
  // needs no new space: it works on a full disk, where Append fails.
  bool WriteAt(uint64_t offset, std::string_view bytes, int& error);

  // Closes the file; true when it was not open.
  bool Close(int& error);

 private:
  intptr_t handle_ = -1;
  // A second handle of the file, not appending, for WriteAt; on Windows
  // also for Sync: a flush holds its handle's file object, which would hold
  // up an Append on the same one.
  intptr_t syncHandle_ = -1;
};

}  // namespace kv
