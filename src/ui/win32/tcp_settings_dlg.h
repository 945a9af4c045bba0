#pragma once
// The scoring server's address and port, and whether a dropped link is
// connected again (dialog 104).
#include <windows.h>

#include <cstdint>

namespace kv::win32 {

class CTCPSettingsDlg {
 public:
  CTCPSettingsDlg(HWND parent, uint32_t address, int32_t port, bool reconnect);

  INT_PTR DoModal();
  // The edited values; read them after the dialog ended with IDOK.
  uint32_t Address() const { return address_; }
  int32_t Port() const { return port_; }
  bool Reconnect() const { return reconnect_; }

  // For OkCancelDialogProc.
  void OnInitDialog(HWND window) const;
  // Takes the values as they are: an empty box is 0.
  bool OnOK(HWND window);

 private:
  HWND parent_;
  uint32_t address_;
  int32_t port_;
  bool reconnect_;
};

}  // namespace kv::win32
