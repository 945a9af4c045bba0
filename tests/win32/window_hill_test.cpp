// "Hill..." from the system menu: the K-point of the selected race, a text
// that is no K-point refused in place, and the hill kept with the settings.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ui/win32/resource.h"
#include "window_rig.h"

namespace kv::test {
namespace {

// The dialog as it is drawn, as a 24-bit BMP at path (for the documentation).
bool SaveWindowPicture(HWND window, const char* path) {
  RECT r{};
  GetWindowRect(window, &r);
  const int width = r.right - r.left;
  const int height = r.bottom - r.top;
  const HDC screen = GetDC(nullptr);
  const HDC memory = CreateCompatibleDC(screen);
  const HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  const HGDIOBJ old = SelectObject(memory, bitmap);
  const bool drawn = PrintWindow(window, memory, 0) != FALSE;
  BITMAPINFOHEADER info{sizeof(BITMAPINFOHEADER), width, height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  const int stride = (width * 3 + 3) & ~3;
  std::vector<char> pixels(static_cast<size_t>(stride) * static_cast<size_t>(height));
  GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), pixels.data(), reinterpret_cast<BITMAPINFO*>(&info),
            DIB_RGB_COLORS);
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  const DWORD offset = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
  BITMAPFILEHEADER file{0x4D42, static_cast<DWORD>(offset + pixels.size()), 0, 0, offset};
  std::FILE* out = std::fopen(path, "wb");
  if (out == nullptr) return false;
  const bool written = std::fwrite(&file, sizeof file, 1, out) == 1 && std::fwrite(&info, sizeof info, 1, out) == 1 &&
                       std::fwrite(pixels.data(), 1, pixels.size(), out) == pixels.size();
  return std::fclose(out) == 0 && written && drawn;
}

TEST_F(MainWindow, HillFromTheSystemMenuSetsTheHillOfTheSelectedRace) {
  const HMENU menu = GetSystemMenu(Hwnd(), FALSE);
  const int items = GetMenuItemCount(menu);
  ASSERT_GE(items, 4);
  EXPECT_EQ(GetMenuItemID(menu, items - 2), static_cast<UINT>(IDM_HILL)) << "after Live Data";
  wchar_t text[64] = {};
  GetMenuStringW(menu, IDM_HILL, text, 64, MF_BYCOMMAND);
  EXPECT_EQ(std::wstring(text), L"&Hill...");

  struct Seen {
    std::wstring race, kPoint, metrePoints, note, refused;
    bool stayedOpen = false;
  } seen;
  WhenDialogOpens(L"Hill", [&](HWND dialog) {
    seen.race = DialogItemText(dialog, IDC_HILL_RACE);
    seen.kPoint = DialogItemText(dialog, IDC_HILL_KPOINT);
    // A K-point off the table's range is refused in place.
    SetDlgItemTextW(dialog, IDC_HILL_KPOINT, L"400");
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
    seen.stayedOpen = IsWindow(dialog) != FALSE;
    seen.refused = DialogItemText(dialog, IDC_HILL_NOTE);
    SetDlgItemTextW(dialog, IDC_HILL_KPOINT, L"125");
    seen.note = DialogItemText(dialog, IDC_HILL_NOTE);
    if (const char* picture = std::getenv("KV_HILL_SCREENSHOT")) {
      ShowWindow(dialog, SW_SHOW);
      UpdateWindow(dialog);
      EXPECT_TRUE(SaveWindowPicture(dialog, picture));
    }
    SetDlgItemTextW(dialog, IDC_HILL_METRE_POINTS, L"2.0");
    PostClick(dialog, IDOK);
  });
  // With the low bits the system may set.
  SendMessageW(Hwnd(), WM_SYSCOMMAND, IDM_HILL | 0x0003, 0);
  EXPECT_EQ(seen.race, L"Race: Men HS140");
  EXPECT_EQ(seen.kPoint, L"");
  EXPECT_TRUE(seen.stayedOpen);
  EXPECT_EQ(seen.refused, L"The K-point is a whole number of metres from 20 to 300.");
  EXPECT_EQ(seen.note, L"By the table: 1.8 points per metre, 60 at the K-point");
  EXPECT_TRUE(window->Settings().Hills == (RaceHills{{1, HillSetting{125, 20}}}));
  EXPECT_TRUE(window->Controller().Live().Hills() == window->Settings().Hills);

  // Opened again it shows what is stored; Cancel changes nothing.
  WhenDialogOpens(L"Hill", [&](HWND dialog) {
    seen.kPoint = DialogItemText(dialog, IDC_HILL_KPOINT);
    seen.metrePoints = DialogItemText(dialog, IDC_HILL_METRE_POINTS);
    SetDlgItemTextW(dialog, IDC_HILL_KPOINT, L"");
    PostClick(dialog, IDCANCEL);
  });
  SendMessageW(Hwnd(), WM_SYSCOMMAND, IDM_HILL, 0);
  EXPECT_EQ(seen.kPoint, L"125");
  EXPECT_EQ(seen.metrePoints, L"2.0");
  EXPECT_TRUE(window->Settings().Hills == (RaceHills{{1, HillSetting{125, 20}}}));
  EXPECT_TRUE(messages.History().empty());
}

}  // namespace
}  // namespace kv::test
