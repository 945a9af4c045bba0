#pragma once
// A fresh folder per test, removed with everything in it afterwards, and
// small file helpers for byte-exact comparisons.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "support/test_os.h"
#include "text/utf.h"

namespace kv::test {

class TempDir {
 public:
  // base: where the folder is made (a memory file system for tests that
  // replace files by the thousand).
  explicit TempDir(const std::filesystem::path& base = std::filesystem::temp_directory_path())
      : path_(MakeFreshFolder(base)) {}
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
  // The Windows tests name their files in wide literals.
  std::u16string u16(const std::wstring& name) const { return (path_ / name).u16string(); }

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

// What the writer produces: FF FE, UTF-16LE, "\n" as CR LF.
inline std::string Utf16LeFile(std::u16string_view text) {
  std::string out = "\xFF\xFE";
  const auto put = [&out](char16_t c) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  };
  for (char16_t c : text) {
    if (c == u'\n') put(u'\r');
    put(c);
  }
  return out;
}

inline std::string Utf16LeFile(const std::string& utf8Text) { return Utf16LeFile(Utf8ToUtf16(utf8Text)); }

}  // namespace kv::test
