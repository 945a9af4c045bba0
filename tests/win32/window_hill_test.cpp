// "Hill..." from the system menu: the K-point of the selected race, a text
// that is no K-point refused in place, and the hill kept with the settings.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ui/win32/resource.h"
#include "window_rig.h"

namespace kv::test {
namespace {

// For a picture for the documentation: the dialog's place on the screen
// ("left top width height") written to path, and the dialog kept on screen
// until whoever takes the picture removes the file (20 s at the most).
void HoldForPicture(HWND dialog, const char* path) {
  RECT r{};
  GetWindowRect(dialog, &r);
  if (std::FILE* out = std::fopen(path, "w")) {
    std::fprintf(out, "%ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
    std::fclose(out);
  }
  PumpUntil([path] { return GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES; }, 20000);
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
    if (const char* picture = std::getenv("KV_HILL_SCREENSHOT")) HoldForPicture(dialog, picture);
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
