/*
 * Keeps named values under one key of the current user's registry hive. The constructor builds the
 * key path from the application name; the read and write methods then open that key afresh through
 * a short-lived Key, so no handle outlives a call. Reads leave a missing key missing, while writes
 * create it. Failures come back as nullopt or false, without the system's error code.
 */
#include "ui/win32/registry_profile.h"

#include <windows.h>

#include <vector>

#include "ui/win32/win_text.h"

namespace kv::win32 {

namespace {

// One key handle for the length of one read or write.
class Key {
 public:
  Key() = default;
  ~Key() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  // A copy would close the same handle a second time.
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;

  // Call Open or Create once per object: a second success would overwrite a handle that still has
  // to be closed.
  bool Open(const std::wstring& path) {
    return RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_QUERY_VALUE, &key_) == ERROR_SUCCESS;
  }
  bool Create(const std::wstring& path) {
    return RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                           nullptr, &key_, nullptr) == ERROR_SUCCESS;
  }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

}  // namespace

std::u16string AppNameFromModulePath(std::u16string_view modulePath) {
  const size_t slash = modulePath.find_last_of(u"\\/");
  std::u16string_view name = slash == std::u16string_view::npos ? modulePath : modulePath.substr(slash + 1);
  const size_t dot = name.find_last_of(u'.');
  // A leading dot does not count, so ".exe" stays whole instead of becoming empty; "a.b.exe" gives
  // "a.b".
  if (dot != std::u16string_view::npos && dot > 0) name = name.substr(0, dot);
  return std::u16string(name);
}

std::u16string CurrentAppName() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::u16string(u"Kestrelview");
    // A length equal to the buffer size means the path was cut off, so the buffer doubles, 260 to
    // 520, and the call is repeated.
    if (length < buffer.size()) return AppNameFromModulePath(ToU16(std::wstring_view(buffer.data(), length)));
    buffer.resize(buffer.size() * 2);
  }
}

RegistryProfile::RegistryProfile(std::u16string appName)
    : keyPath_(L"Software\\" + ToWide(kRegistryCompany) + L"\\" + ToWide(appName)) {}

std::optional<std::u16string> RegistryProfile::ReadText(std::u16string_view name) const {
  Key key;
  if (!key.Open(keyPath_)) return std::nullopt;
  const std::wstring valueName = ToWide(name);
  // The value may change between the size query and the read.
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD bytes = 0;
    if (RegGetValueW(key.get(), nullptr, valueName.c_str(), RRF_RT_REG_SZ, nullptr, nullptr, &bytes) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    // With 8 bytes reported, 8 / 2 + 1 makes 5 characters, one to spare.
    std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    const LSTATUS status =
        RegGetValueW(key.get(), nullptr, valueName.c_str(), RRF_RT_REG_SZ, nullptr, value.data(), &bytes);
    // The text outgrew the buffer since the size query; ask again, giving up after four rounds.
    if (status == ERROR_MORE_DATA) continue;
    if (status != ERROR_SUCCESS) return std::nullopt;
    // The count includes the terminator the call guarantees.
    value.resize(bytes / sizeof(wchar_t));
    while (!value.empty() && value.back() == L'\0') value.pop_back();
    return ToU16(value);
  }
  return std::nullopt;
}

std::optional<int64_t> RegistryProfile::ReadNumber(std::u16string_view name) const {
  Key key;
  if (!key.Open(keyPath_)) return std::nullopt;
  DWORD value = 0;
  DWORD bytes = sizeof value;
  if (RegGetValueW(key.get(), nullptr, ToWide(name).c_str(), RRF_RT_REG_DWORD, nullptr, &value, &bytes) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  // DWORD is unsigned, so the result lies between 0 and 4294967295.
  return static_cast<int64_t>(value);
}

bool RegistryProfile::WriteString(std::u16string_view name, std::u16string_view value) const {
  Key key;
  if (!key.Create(keyPath_)) return false;
  const std::wstring text = ToWide(value);
  // REG_SZ data is counted in bytes with its terminator: "abc" takes (3 + 1) * 2 = 8.
  const DWORD bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
  return RegSetValueExW(key.get(), ToWide(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        bytes) == ERROR_SUCCESS;
}

bool RegistryProfile::WriteDword(std::u16string_view name, uint32_t value) const {
  Key key;
  if (!key.Create(keyPath_)) return false;
  const DWORD data = value;
  return RegSetValueExW(key.get(), ToWide(name).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                        sizeof data) == ERROR_SUCCESS;
}

}  // namespace kv::win32
