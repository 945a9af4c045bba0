#pragma once
// Small helpers shared by the dialogs: the owning object of a dialog window,
// window texts as UTF-16.
#include <windows.h>

#include <string>

namespace kv::win32 {

// The module that holds the resources: the executable itself.
HINSTANCE ResourceModule();

// The object a dialog procedure was created with (its WM_INITDIALOG lParam).
template <class T>
T* DialogObject(HWND window, UINT message, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(window, DWLP_USER, lParam);
    return reinterpret_cast<T*>(lParam);
  }
  return reinterpret_cast<T*>(GetWindowLongPtrW(window, DWLP_USER));
}

std::u16string WindowText(HWND window);
std::u16string ItemText(HWND dialog, int id);
void SetItemText(HWND dialog, int id, std::u16string_view text);

// A string resource; empty when it does not exist.
std::u16string LoadResourceString(UINT id);

}  // namespace kv::win32
