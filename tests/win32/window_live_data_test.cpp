// The live-data server switched from the system menu: where it serves, a
// port out of range refused in place, a port in use told of.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "live/live_data.h"
#include "ui/win32/resource.h"
#include "window_rig.h"

namespace kv::test {
namespace {

// One request on a new loopback connection; the whole reply as sent.
std::string HttpGet(int port, const char* target) {
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<u_short>(port));
  std::string reply;
  if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string request = std::string("GET ") + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    send(s, request.data(), static_cast<int>(request.size()), 0);
    char chunk[4096];
    int n = 0;
    while ((n = recv(s, chunk, sizeof chunk, 0)) > 0) reply.append(chunk, static_cast<size_t>(n));
  }
  closesocket(s);
  return reply;
}

// A port nobody listens on: the system picks one, then it is let go.
int FreePort() {
  LoopbackServer probe;
  return probe.port();
}

TEST_F(MainWindow, LiveDataFromTheMenuSwitchesTheServerAndShowsWhereItServes) {
  const HMENU menu = GetSystemMenu(Hwnd(), FALSE);
  const int items = GetMenuItemCount(menu);
  ASSERT_GE(items, 4);
  EXPECT_EQ(GetMenuItemID(menu, items - 4), static_cast<UINT>(IDM_ABOUTBOX));
  EXPECT_EQ(GetMenuItemID(menu, items - 3), static_cast<UINT>(IDM_LIVE_DATA)) << "beside About";
  wchar_t text[64] = {};
  GetMenuStringW(menu, IDM_LIVE_DATA, text, 64, MF_BYCOMMAND);
  EXPECT_EQ(std::wstring(text), L"&Live Data...");

  struct Shown {
    std::wstring port;
    bool allowOthers = false;
    std::wstring status;
  };
  // Opens the dialog as the operator does; answer fills it in and closes it.
  auto openDialog = [&](const std::function<void(HWND)>& answer) {
    Shown shown;
    bool opened = false;
    WhenDialogOpens(L"Live Data", [&](HWND dialog) {
      opened = true;
      shown.port = DialogItemText(dialog, IDC_LIVE_PORT);
      shown.allowOthers = IsDlgButtonChecked(dialog, IDC_LIVE_ALLOW_OTHERS) == BST_CHECKED;
      shown.status = DialogItemText(dialog, IDC_LIVE_STATUS);
      answer(dialog);
    });
    // With the low bits the system may set.
    SendMessageW(Hwnd(), WM_SYSCOMMAND, IDM_LIVE_DATA | 0x0003, 0);
    EXPECT_TRUE(opened);
    return shown;
  };
  auto enter = [](const wchar_t* port, bool allowOthers, int button) {
    return [=](HWND dialog) {
      SetDlgItemTextW(dialog, IDC_LIVE_PORT, port);
      CheckDlgButton(dialog, IDC_LIVE_ALLOW_OTHERS, allowOthers ? BST_CHECKED : BST_UNCHECKED);
      PostClick(dialog, button);
    };
  };
  const int port = FreePort();
  const std::wstring portText = std::to_wstring(port);

  Shown shown = openDialog(enter(portText.c_str(), false, IDOK));
  EXPECT_EQ(shown.port, L"0");
  EXPECT_FALSE(shown.allowOthers);
  EXPECT_EQ(shown.status, L"Off");
  ASSERT_TRUE(window->Controller().Live().Running());
  EXPECT_EQ(window->Settings().LiveDataPort, port);
  const std::string reply = HttpGet(port, "/api/last");
  EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK", 0), 0u) << reply;
  EXPECT_EQ(reply.substr(reply.size() - 4), "null") << reply;

  // Cancel changes nothing; the box shows where the server is.
  shown = openDialog(enter(L"0", true, IDCANCEL));
  EXPECT_EQ(shown.port, portText);
  EXPECT_EQ(shown.status, L"Serving at http://127.0.0.1:" + portText + L"/");
  EXPECT_TRUE(window->Controller().Live().Running());
  EXPECT_FALSE(window->Settings().LiveDataAllowOthers);

  shown = openDialog(enter(portText.c_str(), true, IDOK));
  EXPECT_TRUE(window->Settings().LiveDataAllowOthers);
  shown = openDialog(enter(L"", false, IDOK));  // an empty box is off
  EXPECT_EQ(shown.allowOthers, true);
  EXPECT_EQ(shown.status, L"Serving at http://this computer's address:" + portText + L"/");
  EXPECT_FALSE(window->Controller().Live().Running());
  EXPECT_EQ(window->Settings().LiveDataPort, 0);
  EXPECT_TRUE(messages.History().empty());
}

TEST_F(MainWindow, LiveDataRefusesAPortOutOfRangeInPlaceAndTellsOfAPortInUse) {
  // More than a port can be: the dialog stays open with the box selected.
  bool stayedOpen = false;
  DWORD selection = 0;
  WhenDialogOpens(L"Live Data", [&](HWND dialog) {
    SetDlgItemTextW(dialog, IDC_LIVE_PORT, L"65536");
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
    stayedOpen = IsWindow(dialog) && IsWindowVisible(dialog);
    DWORD start = 0;
    DWORD end = 0;
    SendDlgItemMessageW(dialog, IDC_LIVE_PORT, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    selection = end - start;
    SetDlgItemTextW(dialog, IDC_LIVE_PORT, L"65535");
    PostClick(dialog, IDCANCEL);
  });
  SendMessageW(Hwnd(), WM_SYSCOMMAND, IDM_LIVE_DATA, 0);
  EXPECT_TRUE(stayedOpen);
  EXPECT_EQ(selection, 5u);
  EXPECT_EQ(window->Settings().LiveDataPort, 0);

  // Another program holds the port: a warning, and the window works on.
  LoopbackServer other;
  const std::wstring taken = std::to_wstring(other.port());
  messages.Preanswer();
  WhenDialogOpens(L"Live Data", [&](HWND dialog) {
    SetDlgItemTextW(dialog, IDC_LIVE_PORT, taken.c_str());
    PostClick(dialog, IDOK);
  });
  SendMessageW(Hwnd(), WM_SYSCOMMAND, IDM_LIVE_DATA, 0);
  ASSERT_EQ(messages.History().size(), 1u);
  EXPECT_EQ(messages.History()[0].caption, u"Live Data");
  EXPECT_EQ(W(messages.History()[0].text), L"Port " + taken +
                                               L" is in use by another program.\r\nLive data is off; choose another "
                                               L"port under \"Live Data...\".");
  EXPECT_EQ(messages.History()[0].icon, MessageIcon::Warning);
  EXPECT_FALSE(window->Controller().Live().Running());
  EXPECT_EQ(window->Settings().LiveDataPort, 0) << "only the port that serves is stored";

  std::wstring status;
  WhenDialogOpens(L"Live Data", [&](HWND dialog) {
    status = DialogItemText(dialog, IDC_LIVE_STATUS);
    PostClick(dialog, IDCANCEL);
  });
  SendMessageW(Hwnd(), WM_SYSCOMMAND, IDM_LIVE_DATA, 0);
  EXPECT_EQ(status, L"Off");
}

}  // namespace
}  // namespace kv::test
