#pragma once
// The file operations under test take paths, so each input is written to a
// file first. The folder lives in /dev/shm (memory, not the disk) and is
// private to the process: several fuzzers, or libFuzzer's -jobs, never share
// a file. It is removed when the process exits normally.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "text/utf.h"

namespace kv::fuzz {

class ScratchFolder {
 public:
  static ScratchFolder& Instance() {
    static ScratchFolder folder;
    return folder;
  }

  // The UTF-16 path of name inside the folder.
  std::u16string Path(const std::string& name) const { return Utf8ToUtf16(path_ + "/" + name); }

  // Writes bytes as the whole content of name and returns its path. A
  // failure here is the rig's, not the code's: it stops the run loudly.
  std::u16string Write(const std::string& name, const uint8_t* data, size_t size) const {
    const std::string native = path_ + "/" + name;
    const int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) Fail("cannot create", native);
    size_t done = 0;
    while (done < size) {
      const ssize_t n = ::write(fd, data + done, size - done);
      if (n <= 0) Fail("cannot write", native);
      done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0) Fail("cannot close", native);
    return Utf8ToUtf16(native);
  }

  // The whole content of name.
  std::string Read(const std::string& name) const {
    const std::string native = path_ + "/" + name;
    std::string bytes;
    std::FILE* file = std::fopen(native.c_str(), "rb");
    if (file == nullptr) Fail("cannot open", native);
    char buffer[65536];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
    std::fclose(file);
    return bytes;
  }

 private:
  ScratchFolder() {
    const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/kvfuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) Fail("cannot make a folder like", pattern);
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  [[noreturn]] static void Fail(const char* what, const std::string& path) {
    std::fprintf(stderr, "fuzz rig: %s %s\n", what, path.c_str());
    std::abort();
  }

  std::string path_;
};

// Stops the run as a finding: libFuzzer saves the input as a crash.
[[noreturn]] inline void Finding(const char* what) {
  std::fprintf(stderr, "FINDING: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

}  // namespace kv::fuzz
