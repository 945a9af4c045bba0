#pragma once
// "Hill...": the K-point of the selected race and, if wanted, points per
// metre other than the table's. A text that is no hill is said under the
// boxes, and the dialog stays open.
#include <windows.h>

#include "ui/core/hill_dialog.h"

namespace kv::win32 {

class CHillDlg {
 public:
  CHillDlg(HWND parent, const HillDialogValues& values);

  INT_PTR DoModal();
  // The edited values; read them after the dialog ended with IDOK.
  const HillDialogValues& Values() const { return values_; }

 private:
  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void OnInitDialog(HWND window) const;
  // What the table gives for the K-point typed so far.
  void ShowTableNote(HWND window) const;
  bool OnOK(HWND window);

  HWND parent_;
  HillDialogValues values_;
};

}  // namespace kv::win32
