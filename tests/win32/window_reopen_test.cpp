// "Reopen Competition": the list of kept competitions made from its
// template, filled, and what OK, a double click and Cancel hand back.
#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ui/core/kept_competitions.h"
#include "ui/win32/resource.h"
#include "window_rig.h"

namespace kv::test {
namespace {

// Drives the modal dialog behind RunReopenCompetition with five made-up rows and checks what it
// shows and what it returns. That call comes back once the dialog is closed, so a test hands its
// checks to WhenDialogOpens first; the handler then works on the open dialog and has to get it
// closed. What the handler reads is copied into locals of the test, since the dialog's controls
// are gone by the time the expectations run. The small helpers read and set the list through the
// list view's own messages, the way the control itself reports its state.
std::vector<KeptCompetitionRow> FiveRows() {
  return {
      {{2026, 12, 17, 15, 42, 8}, 62, 62, CompetitionEnd::Exit},
      {{2026, 12, 17, 11, 5, 30}, 62, 31, CompetitionEnd::SetAside},
      {{2026, 12, 16, 14, 3, 22}, 48, 31, CompetitionEnd::Stopped},
      {{2026, 12, 15, 9, 0, 1}, 50, 0, CompetitionEnd::Damaged},
      {{2026, 12, 14, 18, 30, 0}, 7, 7, CompetitionEnd::Exit},
  };
}

// The buffer starts zeroed, so a cell without text comes back as an empty string; longer text is
// cut to 127 characters.
std::wstring CellText(HWND list, int row, int column) {
  wchar_t text[128] = {};
  ListView_GetItemText(list, row, column, text, 128);
  return text;
}

// The control fills pszText because the mask asks for LVCF_TEXT and cchTextMax gives it the room.
std::wstring HeadingText(HWND list, int column) {
  wchar_t text[64] = {};
  LVCOLUMNW info{};
  info.mask = LVCF_TEXT;
  info.pszText = text;
  info.cchTextMax = 64;
  ListView_GetColumn(list, column, &info);
  return text;
}

// Searching from -1 includes row 0; the result is -1 when no row is selected.
int SelectedRow(HWND list) { return ListView_GetNextItem(list, -1, LVNI_SELECTED); }

// Index -1 addresses every row, so the old selection goes first. With row -1 nothing is selected
// again, which is the state the "OK without a row" case needs.
void Select(HWND list, int row) {
  ListView_SetItemState(list, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
  if (row >= 0) ListView_SetItemState(list, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

// The dialog as it opens: every row's texts in order, the headings, a
// single-selection report list with the newest row selected, nothing out
// of place.
TEST_F(MainWindow, ReopenCompetitionListsEveryRowNewestSelected) {
  const std::vector<KeptCompetitionRow> rows = FiveRows();
  std::vector<std::vector<std::wstring>> cells;
  std::vector<std::wstring> headings;
  // Starting values an opened dialog can't yield: -2 is neither a row nor the -1 for no selection.
  // If the handler doesn't run, the expectations fail instead of passing by luck.
  int selected = -2;
  int selectedCount = -1;
  DWORD style = 0;
  bool listFocused = false;
  std::vector<std::wstring> layout{L"not looked at"};
  WhenDialogOpens(L"Reopen Competition", [&](HWND dialog) {
    const HWND list = GetDlgItem(dialog, IDC_REOPEN_LIST);
    for (int c = 0; c < Header_GetItemCount(ListView_GetHeader(list)); ++c) headings.push_back(HeadingText(list, c));
    for (int r = 0; r < ListView_GetItemCount(list); ++r) {
      cells.emplace_back();
      for (int c = 0; c < static_cast<int>(headings.size()); ++c) cells.back().push_back(CellText(list, r, c));
    }
    selected = SelectedRow(list);
    selectedCount = ListView_GetSelectedCount(list);
    style = static_cast<DWORD>(GetWindowLongPtrW(list, GWL_STYLE));
    // GetFocus reports the focus of the calling thread, so this holds only with the handler
    // running on the dialog's thread.
    listFocused = GetFocus() == list;
    layout = LayoutFaults(dialog);
    PostClick(dialog, IDCANCEL);
  });
  EXPECT_EQ(window->RunReopenCompetition(rows), std::nullopt);

  EXPECT_EQ(headings, (std::vector<std::wstring>{L"Date", L"Time", L"Competitors", L"Results", L"Ended"}));
  // Single digits are padded: {9, 0, 1} must read "09:00:01".
  const std::vector<std::vector<std::wstring>> expected = {
      {L"2026-12-17", L"15:42:08", L"62", L"62", L"Exit"},
      {L"2026-12-17", L"11:05:30", L"62", L"31", L"Set aside"},
      {L"2026-12-16", L"14:03:22", L"48", L"31", L"Journal stopped"},
      {L"2026-12-15", L"09:00:01", L"50", L"0", L"Damaged"},
      {L"2026-12-14", L"18:30:00", L"7", L"7", L"Exit"},
  };
  EXPECT_EQ(cells, expected);
  EXPECT_EQ(selected, 0);
  EXPECT_EQ(selectedCount, 1);
  EXPECT_TRUE(listFocused);
  EXPECT_EQ(style & LVS_TYPEMASK, static_cast<DWORD>(LVS_REPORT));
  EXPECT_EQ(style & (LVS_SINGLESEL | LVS_SHOWSELALWAYS), static_cast<DWORD>(LVS_SINGLESEL | LVS_SHOWSELALWAYS));
  EXPECT_EQ(layout, std::vector<std::wstring>{});
}

TEST_F(MainWindow, ReopenCompetitionHandsBackTheRowOkOrADoubleClickPicks) {
  struct Case {
    const char* what;
    int select;       // -1: no row; -2: left as it opened
    int doubleClick;  // the row double-clicked, -1 none
    int button;       // clicked after that; 0 none
    // Index into the rows handed in; nullopt when nothing was picked.
    std::optional<size_t> picked;
  };
  // In the double-click case row 1 is selected beforehand, so a result of 4 must come from the
  // click and not from the earlier selection.
  const Case cases[] = {
      {"OK as it opens", -2, -1, IDOK, 0},
      {"OK on a row the operator picked", 3, -1, IDOK, 3},
      {"double click on another row than the selected", 1, 4, 0, 4},
      {"Cancel on a picked row", 2, -1, IDCANCEL, std::nullopt},
      {"OK without a row stays open; Cancel then", -1, -1, IDOK, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool openAfterOk = false;
    WhenDialogOpens(L"Reopen Competition", [&](HWND dialog) {
      const HWND list = GetDlgItem(dialog, IDC_REOPEN_LIST);
      if (c.select != -2) Select(list, c.select);
      if (c.doubleClick >= 0) {
        // Where the row is drawn, as the operator's mouse gives it.
        RECT rect{};
        ASSERT_TRUE(ListView_GetItemRect(list, c.doubleClick, &rect, LVIR_LABEL));
        const LPARAM at = MAKELPARAM((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
        SendMessageW(list, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
        SendMessageW(list, WM_LBUTTONUP, 0, at);
      }
      // Sent rather than posted: the dialog has dealt with the button when this returns, so the
      // look at the window below sees the outcome.
      if (c.button != 0) SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(c.button, BN_CLICKED),
                                      reinterpret_cast<LPARAM>(GetDlgItem(dialog, c.button)));
      // Matches the case of OK without a row. The dialog is expected to be still open, and without
      // this Cancel the modal call would not return.
      if (!c.picked && c.button == IDOK) {
        openAfterOk = IsWindow(dialog) && IsWindowVisible(dialog);
        PostClick(dialog, IDCANCEL);
      }
    });
    EXPECT_EQ(window->RunReopenCompetition(FiveRows()), c.picked);
    if (!c.picked && c.button == IDOK) {
      EXPECT_TRUE(openAfterOk);
    }
  }
}

}  // namespace
}  // namespace kv::test
