// The standings list: it follows the race and the run the operator picks,
// and a double-click opens the competitor of the row.
#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <string>

#include "model/standings.h"
#include "ui/win32/resource.h"
#include "window_rig.h"

namespace kv::test {
namespace {

TEST_F(MainWindow, ListFollowsTheRaceAndRunAndADoubleClickOpensThatCompetitor) {
  PlayerRecord& doe = Add(Player().Race(1).Pos(1).Bib(17).Name(u"Doe John").Region(u"NOR"));
  doe.Rank[1] = 2;
  doe.Points[1] = 2500;
  PlayerRecord& zyla = Add(Player().Race(1).Pos(2).Bib(31).Name(u"Żyła Piotr").Region(u"POL"));
  zyla.Rank[0] = 1;
  zyla.Points[0] = 1345;
  Add(Player().Race(2).Pos(1).Bib(5).Name(u"小林 陵侑").Region(u"JPN"));
  window->Controller().RefreshStandings();

  ASSERT_EQ(RowCount(), 2);
  const StandingsRowTexts second{u"2", u"1", u"31", u"Żyła Piotr", u"POL", u"134.5"};
  for (int c = 0; c < 6; ++c) EXPECT_EQ(Cell(1, c), second[static_cast<size_t>(c)]) << c;

  // The operator ticks "Run2": rank and score of run 2.
  SendMessageW(Item(IDC_RUN2), BM_CLICK, 0, 0);
  EXPECT_EQ(Cell(0, 1), u"2");
  EXPECT_EQ(Cell(0, 5), u"250.0");

  // The operator picks the other race.
  SendMessageW(Item(IDC_RACE), CB_SETCURSEL, 1, 0);
  SendMessageW(Hwnd(), WM_COMMAND, MAKEWPARAM(IDC_RACE, CBN_SELCHANGE), reinterpret_cast<LPARAM>(Item(IDC_RACE)));
  ASSERT_EQ(RowCount(), 1);
  EXPECT_EQ(Cell(0, 3), u"小林 陵侑");

  // Back to race 1; a double-click on Żyła's row opens his record.
  SendMessageW(Item(IDC_RACE), CB_SETCURSEL, 0, 0);
  SendMessageW(Hwnd(), WM_COMMAND, MAKEWPARAM(IDC_RACE, CBN_SELCHANGE), reinterpret_cast<LPARAM>(Item(IDC_RACE)));
  RECT row{};
  ASSERT_TRUE(ListView_GetItemRect(List(), 1, &row, LVIR_LABEL));
  std::wstring shownBib;
  WhenDialogOpens(L"Player Info", [&](HWND dialog) {
    shownBib = DialogItemText(dialog, IDC_PI_BIP);
    PostClick(dialog, IDCANCEL);
  });
  SendMessageW(List(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(row.left + 4, (row.top + row.bottom) / 2));
  EXPECT_EQ(shownBib, L"31");
}

}  // namespace
}  // namespace kv::test
