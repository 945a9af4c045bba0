#pragma once
// "Reopen Competition": every kept competition, newest first, in a report
// list; OK or a double click picks one (dialog 109).
#include <windows.h>

#include <cstddef>
#include <optional>
#include <vector>

#include "ui/core/kept_competitions.h"

namespace kv::win32 {

class CReopenCompetitionDlg {
 public:
  CReopenCompetitionDlg(HWND parent, const std::vector<KeptCompetitionRow>& rows);

  INT_PTR DoModal();
  // The row picked; read it after the dialog ended with IDOK.
  std::optional<size_t> Picked() const { return picked_; }

  // For OkCancelDialogProc.
  void OnInitDialog(HWND window) const;
  // Takes the selected row; false, with the dialog left open, without one.
  bool OnOK(HWND window);

 private:
  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  HWND parent_;
  const std::vector<KeptCompetitionRow>& rows_;
  std::optional<size_t> picked_;
};

}  // namespace kv::win32
