#pragma once
// One competitor with the data of both runs, edited by hand (dialog 105).
// The shown record is never changed: OK puts it, as it is then, with every
// box over it into the edited one; Cancel leaves that untouched.
#include <windows.h>

#include "model/player_record.h"

namespace kv::win32 {

class CPlayerInfo {
 public:
  CPlayerInfo(const PlayerRecord& shown, PlayerRecord& edited, HWND parent);

  // IDOK (OK or "Select as Current") or IDCANCEL.
  INT_PTR DoModal();
  // Set when "Select as Current" ended the dialog.
  bool SelectAsCurrent() const { return selectAsCurrent_; }

 private:
  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void Fill(HWND window) const;
  void ReadBack(HWND window);

  const PlayerRecord& shown_;
  PlayerRecord& edited_;
  HWND parent_;
  bool selectAsCurrent_ = false;
};

}  // namespace kv::win32
