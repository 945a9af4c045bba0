#pragma once
// The model's UTF-16 texts at the edge of the wide Windows API: wchar_t is
// 16 bits here, so the code units pass through unchanged.
#include <string>
#include <string_view>

namespace kv::win32 {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide characters are UTF-16 code units");

inline std::wstring ToWide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

inline std::u16string ToU16(std::wstring_view text) { return std::u16string(text.begin(), text.end()); }

}  // namespace kv::win32
