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

// The procedure of a small OK/Cancel dialog: T::OnInitDialog(HWND) at
// WM_INITDIALOG; OK ends the dialog when T::OnOK(HWND) accepts the values,
// Cancel always. The object is DialogBoxParamW's lParam.
template <class T>
INT_PTR CALLBACK OkCancelDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  T* self = DialogObject<T>(window, message, lParam);
  if (self == nullptr) return FALSE;
  if (message == WM_INITDIALOG) {
    self->OnInitDialog(window);
    return TRUE;
  }
  if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
    if (self->OnOK(window)) EndDialog(window, IDOK);
    return TRUE;
  }
  if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
    EndDialog(window, IDCANCEL);
    return TRUE;
  }
  return FALSE;
}

std::u16string WindowText(HWND window);
std::u16string ItemText(HWND dialog, int id);
void SetItemText(HWND dialog, int id, std::u16string_view text);
// One cell of a report-view list: column 0 adds the row, the others fill it.
void SetListCell(HWND list, int row, int column, std::u16string_view text);

// A string resource; empty when it does not exist.
std::u16string LoadResourceString(UINT id);

}  // namespace kv::win32
