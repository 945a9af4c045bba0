#pragma once
// The little the test support needs of the system beyond the standard
// library. test_os_posix.cpp and test_os_win32.cpp implement it (and
// loopback_server.h); tests that cannot apply on a system are filtered out
// by tests/CMakeLists.txt.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kv::test {

// A new folder under base whose name no other folder had, as mkdtemp makes
// it (on Windows from the process id and a count); empty when none could be
// made.
std::filesystem::path MakeFreshFolder(const std::filesystem::path& base);

// Whether file permissions never deny this process (root on POSIX). False
// on Windows, where the tests that deny access by mode bits do not run.
bool RunningAsRoot();

// Runs work where regular files cannot grow past maxBytes, so that a write
// fails half-way as on a full disk, and returns the text work produced; none
// when that could not be arranged or work did not end normally. On POSIX a
// forked child with RLIMIT_FSIZE; work must not use test assertions (they
// would be recorded in the child only). Windows has no such limit: none.
std::optional<std::string> RunWithFileSizeLimit(uint64_t maxBytes, const std::function<std::string()>& work);

// Counts how often a file of a folder was put in place, by rename or by a
// write in place: what a reader of that folder would see change.
class FileReplacements {
 public:
  explicit FileReplacements(const std::filesystem::path& folder);
  ~FileReplacements();
  FileReplacements(const FileReplacements&) = delete;
  FileReplacements& operator=(const FileReplacements&) = delete;

  // Replacements of name since the last call.
  int Take(const std::string& name);

 private:
  struct Watch;
  std::unique_ptr<Watch> watch_;
};

}  // namespace kv::test
