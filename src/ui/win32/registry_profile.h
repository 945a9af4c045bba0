#pragma once
// The per-user settings store: values directly in
// HKEY_CURRENT_USER\Software\Veltrix-Works\<application name>, where the
// application name is the executable's base name, so a renamed executable
// keeps settings of its own.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ui/core/settings.h"

namespace kv::win32 {

inline constexpr std::u16string_view kRegistryCompany = u"Veltrix-Works";

// "C:\Tools\Kestrelview.exe" gives "Kestrelview".
std::u16string AppNameFromModulePath(std::u16string_view modulePath);
// The running executable's application name.
std::u16string CurrentAppName();

// Texts as REG_SZ, numbers as REG_DWORD.
class RegistryProfile final : public SettingsStore {
 public:
  explicit RegistryProfile(std::u16string appName);

  // "Software\Veltrix-Works\<application name>" under HKEY_CURRENT_USER.
  const std::wstring& KeyPath() const { return keyPath_; }

  // Create the key when needed; false when the value could not be written.
  bool WriteString(std::u16string_view name, std::u16string_view value) const;
  bool WriteDword(std::u16string_view name, uint32_t value) const;

  // None for an absent value or one of another type.
  std::optional<std::u16string> ReadText(std::u16string_view name) const override;
  std::optional<int64_t> ReadNumber(std::u16string_view name) const override;
  void WriteText(std::u16string_view name, std::u16string_view value) const override { WriteString(name, value); }
  void WriteNumber(std::u16string_view name, int64_t value) const override {
    WriteDword(name, static_cast<uint32_t>(value));
  }

 private:
  std::wstring keyPath_;
};

}  // namespace kv::win32
