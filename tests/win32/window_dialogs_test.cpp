// The dialogs the window opens, filled and read back: the About box from
// the system menu, Player Info and TCP Settings.
#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cwchar>
#include <map>
#include <string>

#include "ui/win32/resource.h"
#include "window_rig.h"

namespace kv::test {
namespace {

TEST_F(MainWindow, SystemMenuOpensTheAboutBoxAndF1DoesNothing) {
  wchar_t text[64] = {};
  ASSERT_GT(GetMenuStringW(GetSystemMenu(Hwnd(), FALSE), IDM_ABOUTBOX, text, 64, MF_BYCOMMAND), 0);
  EXPECT_EQ(std::wstring(text), L"&About Kestrelview...");

  std::wstring aboutText;
  WhenDialogOpens(L"About Kestrelview", [&](HWND about) {
    wchar_t line[64] = {};
    EnumChildWindows(
        about,
        [](HWND child, LPARAM out) -> BOOL {
          wchar_t t[64] = {};
          GetWindowTextW(child, t, 64);
          if (wcsstr(t, L"Version") != nullptr) wcscpy(reinterpret_cast<wchar_t*>(out), t);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(line));
    aboutText = line;
    PostClick(about, IDOK);
  });
  // The item's identifier with the low bits the system may set.
  SendMessageW(Hwnd(), WM_SYSCOMMAND, IDM_ABOUTBOX | 0x0003, 0);
  EXPECT_EQ(aboutText, L"Kestrelview, Version 1.0");

  HELPINFO help{sizeof(HELPINFO), HELPINFO_WINDOW, IDC_IMPORT, Item(IDC_IMPORT), 0, {0, 0}};
  SendMessageW(Hwnd(), WM_HELP, 0, reinterpret_cast<LPARAM>(&help));
  PumpFor(100);
  EXPECT_TRUE(IsWindow(Hwnd()));
  EXPECT_TRUE(messages.History().empty());
}

TEST_F(MainWindow, PlayerInfoShowsEveryFieldAndOkOrSelectWritesThemBack) {
  struct Case {
    int button;
    PlayerInfoResult result;
    bool written;
  };
  const Case cases[] = {
      {IDOK, PlayerInfoResult::Ok, true},
      {IDC_PI_SELECT_AS_CURRENT, PlayerInfoResult::SelectAsCurrent, true},
      {IDCANCEL, PlayerInfoResult::Cancel, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    PlayerRecord record = Player().Race(1).Pos(4).Bib(17).Name(u"Doe John").Region(u"NOR");
    record.Flag = u"nor.png";
    record.TcpName = u"DOE";
    record.Woman = 1;
    record.Speed[0] = u"92.5";
    record.Distance[1] = u"131.0";
    record.Wind[0] = u"-1.2";
    for (int judge = 0; judge < 5; ++judge) record.Referee[1][judge] = u"18." + std::u16string(1, u'0' + judge);
    record.Rank[0] = -3;
    record.Points[0] = 1234;
    record.Points[1] = 2500;

    std::map<int, std::wstring> shown;
    WhenDialogOpens(L"Player Info", [&](HWND dialog) {
      for (int id = IDC_PI_BIP; id <= IDC_PI_SCORE2; ++id) shown[id] = DialogItemText(dialog, id);
      SetDlgItemTextW(dialog, IDC_PI_BIP, L"");
      SetDlgItemTextW(dialog, IDC_PI_NAME, L"Doe Jane");
      SetDlgItemTextW(dialog, IDC_PI_SPEED2, L"93.0");
      SetDlgItemTextW(dialog, 1034, L"19.5");  // judge E, run 2
      SetDlgItemTextW(dialog, IDC_PI_SCORE1, L"1250");
      SetDlgItemTextW(dialog, IDC_PI_SCORE2, L"123.4");
      PostClick(dialog, c.button);
    });
    EXPECT_EQ(window->RunPlayerInfo(record), c.result);

    EXPECT_EQ(shown[IDC_PI_BIP], L"17");
    EXPECT_EQ(shown[IDC_PI_NAME], L"Doe John");
    EXPECT_EQ(shown[IDC_PI_REGION], L"NOR");
    EXPECT_EQ(shown[IDC_PI_FLAG], L"nor.png");
    EXPECT_EQ(shown[IDC_PI_POS], L"4");
    EXPECT_EQ(shown[IDC_PI_TCP_NAME], L"DOE");
    EXPECT_EQ(shown[IDC_PI_SPEED1], L"92.5");
    EXPECT_EQ(shown[IDC_PI_DISTANCE2], L"131.0");
    EXPECT_EQ(shown[1026], L"18.0");
    EXPECT_EQ(shown[1034], L"18.4");
    EXPECT_EQ(shown[1025], L"");
    EXPECT_EQ(shown[IDC_PI_RANK1], L"-3");
    EXPECT_EQ(shown[IDC_PI_SCORE1], L"1234");
    EXPECT_EQ(shown[IDC_PI_SCORE2], L"2500");

    if (c.written) {
      EXPECT_EQ(record.Bip, 0) << "an emptied number box stores 0";
      EXPECT_EQ(record.Name, u"Doe Jane");
      EXPECT_EQ(record.Speed[1], u"93.0");
      EXPECT_EQ(record.Referee[1][4], u"19.5");
      EXPECT_EQ(record.Points[0], 1250);
      EXPECT_EQ(record.Points[1], 123) << "the leading number of 123.4";
    } else {
      EXPECT_EQ(record.Bip, 17);
      EXPECT_EQ(record.Name, u"Doe John");
      EXPECT_EQ(record.Points[0], 1234);
    }
    EXPECT_EQ(record.Rank[0], -3);
    EXPECT_EQ(record.Wind[0], u"-1.2");
    EXPECT_EQ(record.Race, 1);
    EXPECT_EQ(record.Woman, 1);
  }
}

TEST_F(MainWindow, PlayerInfoNumberBoxesTakeDigitsAndASignAsTyped) {
  PlayerRecord record = Player().Race(1).Pos(1).Bib(17).Name(u"Doe John").Region(u"NOR");
  std::map<int, std::wstring> typed;
  WhenDialogOpens(L"Player Info", [&](HWND dialog) {
    for (int id : {IDC_PI_BIP, IDC_PI_POS, IDC_PI_RANK2, IDC_PI_SCORE1, IDC_PI_NAME}) {
      SetDlgItemTextW(dialog, id, L"");
      for (wchar_t c : std::wstring(L"-1x2.5")) SendDlgItemMessageW(dialog, id, WM_CHAR, c, 0);
      typed[id] = DialogItemText(dialog, id);
    }
    PostClick(dialog, IDCANCEL);
  });
  window->RunPlayerInfo(record);

  EXPECT_EQ(typed[IDC_PI_BIP], L"-125");
  EXPECT_EQ(typed[IDC_PI_POS], L"-125");
  EXPECT_EQ(typed[IDC_PI_RANK2], L"-125");
  EXPECT_EQ(typed[IDC_PI_SCORE1], L"-1x2.5") << "scores take any text";
  EXPECT_EQ(typed[IDC_PI_NAME], L"-1x2.5");
}

TEST_F(MainWindow, TcpSettingsShowsAddressAndPortAndOkHandsThemBack) {
  struct Case {
    const char* what;
    int button;
    bool clearAddress;
    const wchar_t* port;
    bool accepted;
    uint32_t ip;
    int32_t portValue;
  };
  const Case cases[] = {
      {"new values", IDOK, false, L"26000", true, 0x0A000105, 26000},
      {"emptied fields", IDOK, true, L"", true, 0, 0},
      {"cancel", IDCANCEL, false, L"26000", false, 0x7F000001, 25000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t ip = 0x7F000001;
    int32_t port = 25000;
    DWORD shownIp = 0;
    std::wstring shownPort;
    WhenDialogOpens(L"TCP Settings", [&](HWND dialog) {
      SendDlgItemMessageW(dialog, IDC_IP_ADDRESS, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&shownIp));
      shownPort = DialogItemText(dialog, IDC_PORT);
      if (c.clearAddress) {
        SendDlgItemMessageW(dialog, IDC_IP_ADDRESS, IPM_CLEARADDRESS, 0, 0);
      } else {
        SendDlgItemMessageW(dialog, IDC_IP_ADDRESS, IPM_SETADDRESS, 0, MAKEIPADDRESS(10, 0, 1, 5));
      }
      SetDlgItemTextW(dialog, IDC_PORT, c.port);
      PostClick(dialog, c.button);
    });

    EXPECT_EQ(window->RunTcpSettings(ip, port), c.accepted);

    EXPECT_EQ(shownIp, 0x7F000001u);
    EXPECT_EQ(shownPort, L"25000");
    EXPECT_EQ(ip, c.ip);
    EXPECT_EQ(port, c.portValue);
  }
}

}  // namespace
}  // namespace kv::test
