#pragma once
// A fresh folder per test, removed with everything in it afterwards, and
// small file helpers for byte-exact comparisons.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "support/test_os.h"
#include "text/utf.h"

namespace kv::test {

class TempDir {
 public:
  // base: where the folder is made (a memory file system for tests that
  // replace files by the thousand).
  explicit TempDir(const std::filesystem::path& base = std::filesystem::temp_directory_path()) {
    // A new folder under a random name, as mkdtemp makes it: creating it
    // fails when the name is taken.
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::filesystem::path candidate = base / ("kvtest-" + std::to_string(random() % 1000000000));
      std::error_code ec;
      if (std::filesystem::create_directory(candidate, ec)) {
        path_ = std::move(candidate);
        return;
      }
    }
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string str(const std::string& name = "") const { return (path_ / name).string(); }
  // The folder as a UTF-16 prefix with its trailing separator.
  std::u16string prefix() const {
    return path_.u16string() + static_cast<char16_t>(std::filesystem::path::preferred_separator);
  }
  // name is UTF-8 on every system (a narrow path would be ANSI on Windows).
  std::u16string u16(const std::string& name) const {
    return (path_ / std::u8string(name.begin(), name.end())).u16string();
  }

 private:
  std::filesystem::path path_;
};

inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// What the writer produces for ASCII/UTF-8 text: FF FE, UTF-16LE, "\n" as CR LF.
inline std::string Utf16LeFile(const std::string& utf8Text) {
  std::string out = "\xFF\xFE";
  for (char16_t c : Utf8ToUtf16(utf8Text)) {
    if (c == u'\n') {
      out += std::string("\r\0\n\0", 4);
      continue;
    }
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

}  // namespace kv::test
