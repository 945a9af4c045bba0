/*
 * Shows a modal dialog built from a resource template and returns once the user has closed it.
 */
#include "ui/win32/about_dlg.h"

#include "ui/win32/dialog_support.h"
#include "ui/win32/resource.h"

namespace kv::win32 {

namespace {

INT_PTR CALLBACK AboutProc(HWND window, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      return TRUE;
    case WM_COMMAND:
      // Escape and the title bar's close button arrive as IDCANCEL, so both ids must end the
      // dialog.
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        EndDialog(window, LOWORD(wParam));
        return TRUE;
      }
      break;
    default:
      break;
  }
  return FALSE;
}

}  // namespace

void ShowAboutBox(HWND parent) {
  DialogBoxParamW(ResourceModule(), MAKEINTRESOURCEW(IDD_ABOUTBOX), parent, AboutProc, 0);
}

}  // namespace kv::win32
