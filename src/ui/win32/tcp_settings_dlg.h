#pragma once
// The scoring server's address and port (dialog 104).
#include <windows.h>

#include <cstdint>

namespace kv::win32 {

class CTCPSettingsDlg {
 public:
  CTCPSettingsDlg(HWND parent, uint32_t address, int32_t port);

  INT_PTR DoModal();
  // The edited values; read them after the dialog ended with IDOK.
  uint32_t Address() const { return address_; }
  int32_t Port() const { return port_; }

 private:
  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void OnInitDialog(HWND window) const;
  void OnOK(HWND window);

  HWND parent_;
  uint32_t address_;
  int32_t port_;
};

}  // namespace kv::win32
