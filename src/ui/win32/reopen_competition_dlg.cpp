#include "ui/win32/reopen_competition_dlg.h"

#include <commctrl.h>

#include <string>

#include "ui/win32/dialog_support.h"
#include "ui/win32/resource.h"
#include "ui/win32/win_text.h"

namespace kv::win32 {

namespace {

void SetColumns(HWND list) {
  // The columns fit beside the scroll bar a long list needs.
  RECT client{};
  GetClientRect(list, &client);
  const int width = static_cast<int>(client.right - client.left) - GetSystemMetrics(SM_CXVSCROLL);
  const std::vector<StandingsColumn> columns = KeptCompetitionColumns(width);
  // The first column ("Date") is left-aligned, as a list view's first
  // column always is.
  for (size_t i = 0; i < columns.size(); ++i) {
    std::wstring heading = ToWide(columns[i].Heading);
    LVCOLUMNW column{};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    column.fmt = columns[i].Align == ColumnAlign::Center ? LVCFMT_CENTER : LVCFMT_LEFT;
    column.cx = columns[i].Width;
    column.pszText = heading.data();
    column.iSubItem = static_cast<int>(i);
    SendMessageW(list, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
  }
}

}  // namespace

CReopenCompetitionDlg::CReopenCompetitionDlg(HWND parent, const std::vector<KeptCompetitionRow>& rows)
    : parent_(parent), rows_(rows) {}

INT_PTR CReopenCompetitionDlg::DoModal() {
  return DialogBoxParamW(ResourceModule(), MAKEINTRESOURCEW(IDD_REOPEN_COMPETITION), parent_, DialogProc,
                         reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK CReopenCompetitionDlg::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NOTIFY) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    // A double click on a row is OK for that row, whatever was selected.
    const int row = header->code == NM_DBLCLK ? reinterpret_cast<const NMITEMACTIVATE*>(lParam)->iItem : -1;
    if (header->idFrom == IDC_REOPEN_LIST && row >= 0) {
      const UINT state = LVIS_SELECTED | LVIS_FOCUSED;
      ListView_SetItemState(header->hwndFrom, row, state, state);
      PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                   reinterpret_cast<LPARAM>(GetDlgItem(window, IDOK)));
      return TRUE;
    }
    return FALSE;
  }
  return OkCancelDialogProc<CReopenCompetitionDlg>(window, message, wParam, lParam);
}

void CReopenCompetitionDlg::OnInitDialog(HWND window) const {
  const HWND list = GetDlgItem(window, IDC_REOPEN_LIST);
  const DWORD styles = LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER;
  SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, styles, styles);
  SetColumns(list);
  ListView_SetItemCount(list, static_cast<int>(rows_.size()));
  for (size_t r = 0; r < rows_.size(); ++r) {
    const auto texts = KeptCompetitionTexts(rows_[r]);
    for (size_t c = 0; c < texts.size(); ++c) SetListCell(list, static_cast<int>(r), static_cast<int>(c), texts[c]);
  }
  // The newest is the likely one: selected and focused; the list is the
  // first control, so it has the keyboard.
  if (!rows_.empty()) {
    ListView_SetItemState(list, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  }
}

bool CReopenCompetitionDlg::OnOK(HWND window) {
  const int selected = ListView_GetNextItem(GetDlgItem(window, IDC_REOPEN_LIST), -1, LVNI_SELECTED);
  if (selected < 0 || static_cast<size_t>(selected) >= rows_.size()) {
    MessageBeep(MB_ICONWARNING);
    return false;
  }
  picked_ = static_cast<size_t>(selected);
  return true;
}

}  // namespace kv::win32
