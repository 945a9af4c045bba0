// The main window as its template makes it: every control where the dialog
// units put it, the races and the columns at start-up, the window services
// reaching the real controls, and Exit as the only way out.
#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <string>
#include <vector>

#include "model/standings.h"
#include "ui/win32/resource.h"
#include "window_rig.h"

namespace kv::test {
namespace {

// Checks the main window the fixture creates from its template: control positions and styles,
// start-up contents, the window's setters, the ways to close it, and the pixels of the indicator.
// Most checks compare a call on the window object with what the real controls report through Win32
// messages, so they cover the path from the dialog code to the screen. The fixture's window is
// created hidden; the indicator test shows it, because it reads painted pixels. The close test
// runs a second, modal window and hides the fixture's, as both carry the same caption.
TEST_F(MainWindow, TemplatePutsEveryControlWhereItsDialogUnitsSay) {
  struct Control {
    int id;
    const wchar_t* className;
    const wchar_t* text;  // null: not compared
    RECT units;           // x, y, width, height in dialog units
    bool sizeFixed;       // a closed combo box and an icon keep sizes of their own
  };
  const Control controls[] = {
      {IDC_IMPORT, L"Button", L"Import...", {7, 7, 43, 14}, true},
      {IDC_TCP_SETTINGS, L"Button", L"TCP...", {84, 7, 43, 14}, true},
      {IDC_WATCH, L"Button", L"Watch", {135, 9, 37, 10}, true},
      {IDC_STATUS, L"Static", L"TCP not connected", {174, 10, 141, 8}, true},
      {IDC_TITLER_STATE, L"Static", L"", {174, 18, 141, 8}, true},
      {IDC_RACE, L"ComboBox", nullptr, {7, 28, 116, 100}, false},
      {IDC_RUN2, L"Button", L"Run2", {136, 29, 33, 10}, true},
      {IDC_PAGE_COUNT, L"Static", L"0", {173, 28, 31, 13}, true},
      {IDC_SAVE_RESULT, L"Button", L"Save Result", {211, 27, 50, 15}, true},
      {IDC_SAVE_START, L"Button", L"Save Start", {267, 27, 50, 15}, true},
      {IDC_CURRENT_PLAYER, L"Static", L"Current player info...", {7, 46, 293, 8}, true},
      {IDC_SAVE_AS_LAST, L"Button", L"Save as Last", {302, 44, 56, 12}, true},
      {IDC_INDICATOR, L"Static", nullptr, {KV_INDICATOR_X, KV_INDICATOR_Y, KV_INDICATOR_WIDTH, KV_INDICATOR_HEIGHT}, false},
      {IDC_STANDINGS, L"SysListView32", nullptr, {7, 58, 351, 106}, true},
      {IDC_JOURNAL_MARK, L"Static", L"", {7, 166, 351, 11}, true},
      {IDC_RESULT_DIR, L"Button", L"Result DIR...", {7, 180, 50, 14}, true},
      {IDC_SAVE_PROJECT, L"Button", L"Save...", {126, 180, 43, 14}, true},
      {IDC_LOAD_PROJECT, L"Button", L"Load...", {176, 180, 43, 14}, true},
      {IDC_EXIT, L"Button", L"Exit", {308, 180, 50, 14}, true},
  };
  for (const Control& c : controls) {
    SCOPED_TRACE(c.id);
    const HWND control = Item(c.id);
    ASSERT_NE(control, nullptr);
    wchar_t className[64] = {};
    GetClassNameW(control, className, 64);
    EXPECT_EQ(std::wstring(className), c.className);
    if (c.text != nullptr) {
      EXPECT_EQ(Text(c.id), c.text);
    }

    // The template converts position and size each on its own.
    RECT expected = c.units;
    // Width and height sit in right and bottom here, so they are converted as sizes and the
    // corners are added up afterwards. Converting the far corner directly can round differently:
    // at 7 pixels to four units, 7 and 43 give 12 + 75 = 87, while 50 gives 87.5, rounded to 88.
    MapDialogRect(Hwnd(), &expected);
    expected.right += expected.left;
    expected.bottom += expected.top;
    RECT actual{};
    GetWindowRect(control, &actual);
    // A null source window means screen coordinates. The rectangle goes in as two points, hence
    // the 2.
    MapWindowPoints(nullptr, Hwnd(), reinterpret_cast<POINT*>(&actual), 2);
    EXPECT_EQ(actual.left, expected.left);
    EXPECT_EQ(actual.top, expected.top);
    if (c.sizeFixed) {
      EXPECT_EQ(actual.right, expected.right);
      EXPECT_EQ(actual.bottom, expected.bottom);
    }
  }

  auto style = [this](int id) { return static_cast<DWORD>(GetWindowLongPtrW(Item(id), GWL_STYLE)); };
  EXPECT_EQ(style(IDC_WATCH) & BS_TYPEMASK, static_cast<DWORD>(BS_AUTOCHECKBOX));
  EXPECT_EQ(style(IDC_RUN2) & BS_TYPEMASK, static_cast<DWORD>(BS_AUTOCHECKBOX));
  // The combo box type is in the low two bits, where simple is 1, drop-down 2 and drop-down list
  // 3; testing the CBS_DROPDOWNLIST bits alone without the mask would say less.
  EXPECT_EQ(style(IDC_RACE) & 3, static_cast<DWORD>(CBS_DROPDOWNLIST));
  // A sorted box would order the races by their text, and item indexes would no longer follow the
  // order they were added in.
  EXPECT_EQ(style(IDC_RACE) & CBS_SORT, 0u);
  const DWORD list = LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS;
  // The sort bits are in the mask but not in the expected value, so this also demands that the
  // list doesn't reorder its rows by itself.
  EXPECT_EQ(style(IDC_STANDINGS) & (list | LVS_SORTASCENDING | LVS_SORTDESCENDING), list);
  const DWORD listExtended = static_cast<DWORD>(ListView_GetExtendedListViewStyle(List()));
  EXPECT_EQ(listExtended & (LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES), static_cast<DWORD>(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES));
  EXPECT_FALSE(IndicatorShown());
  for (int id : {IDC_IMPORT, IDC_TCP_SETTINGS, IDC_SAVE_RESULT, IDC_SAVE_START, IDC_SAVE_AS_LAST, IDC_RESULT_DIR,
                 IDC_SAVE_PROJECT, IDC_LOAD_PROJECT, IDC_EXIT}) {
    // BS_PUSHBUTTON is 0 and a default button has 1 in the same bits, so a default button fails
    // here.
    EXPECT_EQ(style(id) & BS_TYPEMASK, static_cast<DWORD>(BS_PUSHBUTTON)) << id << ": Enter must press nothing";
  }

  wchar_t caption[64] = {};
  GetWindowTextW(Hwnd(), caption, 64);
  EXPECT_EQ(std::wstring(caption), L"Kestrelview");
  const auto frame = static_cast<DWORD>(GetWindowLongPtrW(Hwnd(), GWL_STYLE));
  // WS_MAXIMIZEBOX is in the mask and missing from the expected value: the window can be resized
  // and minimized but has no maximize box.
  EXPECT_EQ(frame & (WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX),
            static_cast<DWORD>(WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX));
  EXPECT_NE(SendMessageW(Hwnd(), WM_GETICON, ICON_BIG, 0), 0);
  EXPECT_NE(SendMessageW(Hwnd(), WM_GETICON, ICON_SMALL, 0), 0);
}

TEST_F(MainWindow, NoTwoControlsOverlapAndTheTitlerLineHoldsItsLongestTextUncut) {
  EXPECT_EQ(LayoutFaults(Hwnd()), std::vector<std::wstring>{});

  // Under the connection status, where the operator looks for the link.
  RECT status{};
  // In dialog units the status line ends at 10 + 8 = 18, just where the titler line begins, so the
  // two may touch but not overlap.
  RECT titler{};
  GetWindowRect(Item(IDC_STATUS), &status);
  GetWindowRect(Item(IDC_TITLER_STATE), &titler);
  EXPECT_EQ(titler.left, status.left);
  EXPECT_GE(titler.top, status.bottom);

  // The control's own font, as it draws the text.
  const HWND line = Item(IDC_TITLER_STATE);
  const HDC dc = GetDC(line);
  // A fresh device context holds the system font; measuring without this step would give widths
  // the control doesn't draw.
  const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(line, WM_GETFONT, 0, 0)));
  RECT client{};
  GetClientRect(line, &client);
  for (const wchar_t* text : {L"Lumacaptioner cued 14:03:22", L"Lumacaptioner not found"}) {
    SIZE extent{};
    GetTextExtentPoint32W(dc, text, static_cast<int>(wcslen(text)), &extent);
    EXPECT_LE(extent.cx, client.right) << text;
    EXPECT_LE(extent.cy, client.bottom);
  }
  // The control's font must be out of the device context before that is released.
  SelectObject(dc, old);
  ReleaseDC(line, dc);
}

TEST_F(MainWindow, StartUpListsTheRacesAndSetsUpSixColumnsThatFitBesideTheScrollBar) {
  // The two races come from the race.csv the fixture writes; its line "2,1,Ladies HS98" must show
  // as "2:Ladies HS98".
  ASSERT_EQ(SendMessageW(Item(IDC_RACE), CB_GETCOUNT, 0, 0), 2);
  wchar_t item[64] = {};
  SendMessageW(Item(IDC_RACE), CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(item));
  EXPECT_EQ(std::wstring(item), L"2:Ladies HS98");
  EXPECT_EQ(SendMessageW(Item(IDC_RACE), CB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(IsDlgButtonChecked(Hwnd(), IDC_RUN2), static_cast<UINT>(BST_UNCHECKED));

  // Computed from the width the window itself reports, so the test follows the font and the
  // screen's scaling instead of fixed pixel numbers.
  const std::vector<StandingsColumn> expected = StandingsColumns(window->StandingsClientWidth());
  const HWND header = ListView_GetHeader(List());
  ASSERT_EQ(Header_GetItemCount(header), 6);
  int total = 0;
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    wchar_t heading[32] = {};
    LVCOLUMNW column{};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
    column.pszText = heading;
    column.cchTextMax = 32;
    ASSERT_TRUE(SendMessageW(List(), LVM_GETCOLUMNW, i, reinterpret_cast<LPARAM>(&column)));
    EXPECT_EQ(std::wstring(heading), W(expected[i].Heading));
    EXPECT_EQ(column.cx, expected[i].Width);
    // The format may carry other flags beside the alignment, so just the justify bits are
    // compared.
    EXPECT_EQ(column.fmt & LVCFMT_JUSTIFYMASK, expected[i].Align == ColumnAlign::Center ? LVCFMT_CENTER : LVCFMT_LEFT);
    total += column.cx;
  }
  RECT client{};
  GetClientRect(List(), &client);
  // The list is empty, so its client area is still without a vertical scroll bar. With a client
  // width of 500 and a bar of 17, say, the columns must add up to 483; once a long list brings the
  // bar, they fill what is left exactly.
  EXPECT_EQ(total + GetSystemMetrics(SM_CXVSCROLL), client.right) << "no horizontal scroll bar with a long list";
}

TEST_F(MainWindow, OnlyExitEndsTheModalWindow) {
  // A window of its own, because SetUp has already created the fixture's one and this test needs
  // DoModal.
  auto modal = MakeWindow();
  bool stillOpenAfterCloseAttempts = false;
  WhenDialogOpens(L"Kestrelview", [&](HWND dialog) {
    // Enter, Escape, the caption's close button and the Close item.
    SendMessageW(dialog, WM_COMMAND, IDOK, 0);
    SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    SendMessageW(dialog, WM_CLOSE, 0, 0);
    SendMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    // Found again only if the modal loop went on after those.
    WhenDialogOpens(L"Kestrelview", [&stillOpenAfterCloseAttempts, dialog](HWND again) {
      stillOpenAfterCloseAttempts = again == dialog;
      PostClick(again, IDC_EXIT);
    }, 2000);
  });
  ShowWindow(Hwnd(), SW_HIDE);  // the fixture's own window must not be found

  // The value comes from Exit: the IDOK command sent earlier must have left the dialog running.
  EXPECT_EQ(modal->DoModal(), IDOK);
  EXPECT_TRUE(stillOpenAfterCloseAttempts);
  EXPECT_EQ(modal->Window(), nullptr);
}

TEST_F(MainWindow, WindowServicesReachTheControls) {
  window->SetStatusText(u"TCP data size = 16384");
  EXPECT_EQ(Text(IDC_STATUS), L"TCP data size = 16384");
  window->SetCurrentPlayerText(u"BIP:31  Speed=92.5/  Distance=134.5/  Score=0.0/0.0 Żyła");
  EXPECT_EQ(Text(IDC_CURRENT_PLAYER), L"BIP:31  Speed=92.5/  Distance=134.5/  Score=0.0/0.0 Żyła");
  window->SetPageCount(5);
  EXPECT_EQ(Text(IDC_PAGE_COUNT), L"5");
  // The empty text comes last, so the line has something to clear.
  for (const char16_t* titler : {u"Lumacaptioner cued 14:03:22", u"Lumacaptioner not found", u""}) {
    window->SetTitlerText(titler);
    EXPECT_EQ(Text(IDC_TITLER_STATE), W(titler));
  }

  // Ticked first, then unticked: the boxes and the indicator start off, so both passes are real
  // changes.
  for (bool checked : {true, false}) {
    window->SetWatchCheck(checked);
    EXPECT_EQ(IsDlgButtonChecked(Hwnd(), IDC_WATCH) == BST_CHECKED, checked);
    EXPECT_EQ(window->IsWatchChecked(), checked);
    window->SetRun2Checked(checked);
    EXPECT_EQ(window->IsRun2Checked(), checked);
    window->ShowLastIndicator(checked);
    EXPECT_EQ(IndicatorShown(), checked);
  }

  // Item 0 is selected at start-up, so item 1 shows that the call had an effect.
  window->SelectRaceItem(1);
  EXPECT_EQ(SendMessageW(Item(IDC_RACE), CB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(window->SelectedRaceItem(), 1);
}

// What the screen shows of a rectangle of the window's client area, as
// 0x00RRGGBB per pixel, row by row.
std::vector<uint32_t> ClientPixels(HWND window, const RECT& area) {
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  // Stays all zero if the bitmap can't be made; the indicator test then finds no marked pixel and
  // fails.
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
  const HDC screen = GetDC(window);
  const HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top row first
  info.bmiHeader.biPlanes = 1;
  // At 32 bits a pixel the rows have no padding, which lets the copy below run through the bits
  // with a single index.
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  const HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap != nullptr) {
    const HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY);
    // GDI may batch the BitBlt; the bits are complete for direct reading only after the flush.
    GdiFlush();
    const auto* from = static_cast<const uint32_t*>(bits);
    // The top byte of a BI_RGB pixel carries no colour, so it is masked off to keep it from
    // upsetting comparisons.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = from[i] & 0x00FFFFFFu;
    // A bitmap can't be deleted while selected. Its bits go with it, which is why the pixels are
    // copied out before this.
    SelectObject(memory, old);
    DeleteObject(bitmap);
  }
  DeleteDC(memory);
  ReleaseDC(window, screen);
  return pixels;
}

// Under Wine an icon control came out of the template at 0 x 0, and its icon,
// sized from it, at 1 x 1: the mark was never seen.
TEST_F(MainWindow, TheIndicatorIsTheTemplatesSquareAndPaintsOnlyWhileShown) {
  RECT square{KV_INDICATOR_X, KV_INDICATOR_Y, KV_INDICATOR_WIDTH, KV_INDICATOR_HEIGHT};
  MapDialogRect(Hwnd(), &square);
  // Horizontal and vertical dialog units convert by different factors, so the mapped sides can
  // differ. The smaller one is the side of the square: 16 by 15 pixels would give 15.
  const LONG side = std::min(square.right, square.bottom);
  ASSERT_GT(side, 8);
  square = RECT{square.left, square.top, square.left + side, square.top + side};

  RECT control{};
  GetWindowRect(Item(IDC_INDICATOR), &control);
  MapWindowPoints(nullptr, Hwnd(), reinterpret_cast<POINT*>(&control), 2);
  EXPECT_TRUE(EqualRect(&control, &square)) << control.left << "," << control.top << " " << control.right - control.left
                                            << " x " << control.bottom - control.top;
  const auto icon = reinterpret_cast<HICON>(SendMessageW(Item(IDC_INDICATOR), STM_GETICON, 0, 0));
  ICONINFO info{};
  ASSERT_TRUE(icon != nullptr && GetIconInfo(icon, &info));
  BITMAP bitmap{};
  // An icon without a colour bitmap keeps both its images in the mask, one above the other. That
  // doubles the height but not the width, so the width is what gets compared.
  GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
  EXPECT_EQ(bitmap.bmWidth, side);
  // GetIconInfo makes new bitmaps that the caller must delete; the icon itself stays with the
  // control.
  if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);

  // Painted on screen as the operator sees it: the window shown, every
  // control repainted after each change.
  ShowWindow(Hwnd(), SW_SHOWNOACTIVATE);
  auto paintedSquare = [&] {
    // RDW_UPDATENOW paints before the call returns, so the capture after it sees the new state.
    // Erasing, children included, removes what an earlier state left behind.
    RedrawWindow(Hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    return ClientPixels(Hwnd(), square);
  };
  const std::vector<uint32_t> hidden = paintedSquare();
  ASSERT_FALSE(hidden.empty());
  // One pixel stands for the background; the count then requires every other pixel to match it, so
  // a mark already visible would fail here.
  const uint32_t background = hidden.front();
  EXPECT_EQ(std::count(hidden.begin(), hidden.end(), background), static_cast<std::ptrdiff_t>(hidden.size()))
      << "only the window's background before the mark";

  window->ShowLastIndicator(true);
  const std::vector<uint32_t> shown = paintedSquare();
  // A full disc covers about 79% of its square, so the third asked for leaves room for a smaller
  // disc. In a square of 15 by 15, 225 pixels, more than 75 must differ.
  const auto marked = std::count_if(shown.begin(), shown.end(), [&](uint32_t p) { return p != background; });
  // The mark is a disc filling most of its square.
  EXPECT_GT(marked, static_cast<std::ptrdiff_t>(shown.size()) / 3) << marked << " of " << shown.size() << " pixels";

  window->ShowLastIndicator(false);
  // Compared pixel by pixel with the first capture: hiding the mark must leave no trace of it.
  EXPECT_EQ(paintedSquare(), hidden);
}

}  // namespace
}  // namespace kv::test
