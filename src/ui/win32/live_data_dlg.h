#pragma once
// "Live Data": the port of the live-data server (0 = off), whether other
// computers may connect, and where it serves now.
#include <windows.h>

#include "ui/core/main_view.h"

namespace kv::win32 {

class CLiveDataDlg {
 public:
  CLiveDataDlg(HWND parent, const LiveDataSettings& settings);

  INT_PTR DoModal();
  // The edited values; read them after the dialog ended with IDOK.
  const LiveDataSettings& Settings() const { return settings_; }

  // For OkCancelDialogProc.
  void OnInitDialog(HWND window) const;
  // False, with the box selected again, while the port is not 0..65535.
  bool OnOK(HWND window);

 private:

  HWND parent_;
  LiveDataSettings settings_;
};

}  // namespace kv::win32
