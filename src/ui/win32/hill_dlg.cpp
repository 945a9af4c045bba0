/*
 * Runs a modal box that edits a copy of the caller's hill values. DoModal hands this object to
 * DialogProc, which fills the controls, renews the note whenever the K-point text changes, and on
 * OK lets OnOK decide whether the box may close.
 */
#include "ui/win32/hill_dlg.h"

#include <string>

#include "ui/win32/dialog_support.h"
#include "ui/win32/resource.h"

namespace kv::win32 {

CHillDlg::CHillDlg(HWND parent, const HillDialogValues& values) : parent_(parent), values_(values) {}

INT_PTR CHillDlg::DoModal() {
  return DialogBoxParamW(ResourceModule(), MAKEINTRESOURCEW(IDD_HILL), parent_, DialogProc,
                         reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK CHillDlg::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  CHillDlg* self = DialogObject<CHillDlg>(window, message, lParam);
  if (self == nullptr) return FALSE;
  switch (message) {
    case WM_INITDIALOG:
      self->OnInitDialog(window);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDC_HILL_KPOINT && HIWORD(wParam) == EN_CHANGE) {
        self->ShowTableNote(window);
        return TRUE;
      }
      if (LOWORD(wParam) == IDOK) {
        if (self->OnOK(window)) EndDialog(window, IDOK);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(window, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

void CHillDlg::OnInitDialog(HWND window) const {
  SetItemText(window, IDC_HILL_RACE, u"Race: " + values_.RaceName);
  // The limit holds for typing, not for SetItemText: a longer stored value still appears whole.
  SendDlgItemMessageW(window, IDC_HILL_KPOINT, EM_LIMITTEXT, 3, 0);
  SendDlgItemMessageW(window, IDC_HILL_METRE_POINTS, EM_LIMITTEXT, 4, 0);
  SetItemText(window, IDC_HILL_KPOINT, values_.KPoint);
  SetItemText(window, IDC_HILL_METRE_POINTS, values_.MetrePoints);
  ShowTableNote(window);
}

void CHillDlg::ShowTableNote(HWND window) const {
  SetItemText(window, IDC_HILL_NOTE, HillTableNote(ItemText(window, IDC_HILL_KPOINT)));
}

bool CHillDlg::OnOK(HWND window) {
  // A refused text must leave values_ as it was, so the boxes are read into a copy, which also
  // carries RaceName along.
  HillDialogValues edited = values_;
  edited.KPoint = ItemText(window, IDC_HILL_KPOINT);
  edited.MetrePoints = ItemText(window, IDC_HILL_METRE_POINTS);
  HillSetting hill;
  std::u16string error;
  if (!ReadHillDialog(edited, hill, error)) {
    MessageBeep(MB_ICONWARNING);
    // The reason takes the note's place; editing the K-point brings the note back, editing the
    // metre points does not.
    SetItemText(window, IDC_HILL_NOTE, error);
    return false;
  }
  values_ = std::move(edited);
  return true;
}

}  // namespace kv::win32
