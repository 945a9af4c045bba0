#pragma once
// An exclusive lock on a file that the system lets go of when the process
// ends, however it ends (flock on POSIX, LockFileEx on Windows): one owner
// at a time for a folder the tool writes, such as the journal's.
#include <cstdint>
#include <string>

namespace kv {

class FileLock {
 public:
  enum class Result {
    Held,           // this object holds the lock now
    HeldByAnother,  // another open of the file holds it (another process)
    Failed,         // the file cannot be made or opened; error says why
  };

  FileLock() = default;
  ~FileLock();  // releases
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Opens (creating, mode 0600) path and takes the lock without waiting. A
  // symbolic link at path is refused (Failed). Holding already gives Held.
  Result TryAcquire(const std::u16string& path, int& error);
  bool Held() const;
  // Lets go of the lock and the file; the file itself stays.
  void Release();

 private:
  intptr_t handle_ = -1;
};

}  // namespace kv
