#pragma once
// The per-user settings store: values directly in
// HKEY_CURRENT_USER\Software\Veltrix-Works\<application name>, where the
// application name is the executable's base name, so a renamed executable
// keeps settings of its own.
#include <cstdint>
#include <string>
#include <string_view>

namespace kv::win32 {

inline constexpr std::u16string_view kRegistryCompany = u"Veltrix-Works";

// "C:\Tools\Kestrelview.exe" gives "Kestrelview".
std::u16string AppNameFromModulePath(std::u16string_view modulePath);
// The running executable's application name.
std::u16string CurrentAppName();

class RegistryProfile {
 public:
  explicit RegistryProfile(std::u16string appName);

  // "Software\Veltrix-Works\<application name>" under HKEY_CURRENT_USER.
  const std::wstring& KeyPath() const { return keyPath_; }

  // An absent value, or one of another type, gives the default.
  std::u16string GetString(std::u16string_view name, const std::u16string& defaultValue) const;
  uint32_t GetDword(std::u16string_view name, uint32_t defaultValue) const;

  // Create the key when needed; false when the value could not be written.
  bool WriteString(std::u16string_view name, std::u16string_view value) const;
  bool WriteDword(std::u16string_view name, uint32_t value) const;

 private:
  std::wstring keyPath_;
};

}  // namespace kv::win32
