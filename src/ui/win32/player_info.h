#pragma once
// One competitor with the data of both runs, edited by hand (dialog 105). OK
// writes every box back into the record; Cancel leaves it untouched.
#include <windows.h>

#include "model/player_record.h"

namespace kv::win32 {

class CPlayerInfo {
 public:
  CPlayerInfo(PlayerRecord& record, HWND parent);

  // IDOK (OK or "Select as Current") or IDCANCEL.
  INT_PTR DoModal();
  // Set when "Select as Current" ended the dialog.
  bool SelectAsCurrent() const { return selectAsCurrent_; }

 private:
  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void Fill(HWND window) const;
  void ReadBack(HWND window);

  PlayerRecord& record_;
  HWND parent_;
  bool selectAsCurrent_ = false;
};

}  // namespace kv::win32
