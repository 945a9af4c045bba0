/*
 * Wraps Win32 calls for window texts, list cells and string resources, so that callers deal in
 * UTF-16 strings and the conversion to and from wide strings stays here.
 */
#include "ui/win32/dialog_support.h"

#include <commctrl.h>

#include "ui/win32/win_text.h"

namespace kv::win32 {

HINSTANCE ResourceModule() { return GetModuleHandleW(nullptr); }

std::u16string WindowText(HWND window) {
  const int length = GetWindowTextLengthW(window);
  if (length <= 0) return {};
  // One character more for the closing NUL: a text of 5 needs room for 6. The string is then cut
  // to the count really copied.
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(window, text.data(), length + 1);
  text.resize(copied > 0 ? static_cast<size_t>(copied) : 0);
  return ToU16(text);
}

std::u16string ItemText(HWND dialog, int id) { return WindowText(GetDlgItem(dialog, id)); }

void SetItemText(HWND dialog, int id, std::u16string_view text) {
  SetDlgItemTextW(dialog, id, ToWide(text).c_str());
}

// Column 0 must come first for each row, as the other columns need an existing row. The text is
// copied because pszText is not const.
void SetListCell(HWND list, int row, int column, std::u16string_view text) {
  std::wstring wide = ToWide(text);
  LVITEMW item{};
  item.mask = LVIF_TEXT;
  item.iItem = row;
  item.iSubItem = column;
  item.pszText = wide.data();
  if (column == 0) {
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  } else {
    SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  }
}

std::u16string LoadResourceString(UINT id) {
  // With a zero length the call points at the resource's own text, which is
  // not NUL-ended.
  const wchar_t* text = nullptr;
  const int length = LoadStringW(ResourceModule(), id, reinterpret_cast<LPWSTR>(&text), 0);
  // Only the length tells where the text ends, so it goes into the view.
  if (length <= 0 || text == nullptr) return {};
  return ToU16(std::wstring_view(text, static_cast<size_t>(length)));
}

}  // namespace kv::win32
