// The dialogs the window opens, filled and read back: the About box and
// "Reopen Competition..." from the system menu, the yes/no question,
// Player Info and TCP Settings.
#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cwchar>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "ui/win32/resource.h"
#include "window_rig.h"

namespace kv::test {
namespace {

// Checks the window's dialogs by operating their real controls. Opening a dialog blocks the test
// in a modal loop, so each test arms WhenDialogOpens first. Its callback then runs inside that
// loop, reads and fills controls by identifier, and ends with PostClick, which lets the blocked
// call return. Results travel through locals captured by reference, and the expectations on them
// come after that call. Message boxes go through messages instead: answers are queued ahead of the
// call, and History shows afterwards what was asked.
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
          // Both buffers are 64 characters long, so the copy fits; enlarge them together. If
          // several children match, the last one enumerated wins.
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

  // The structure that F1 would send with the focus on the Import button.
  HELPINFO help{sizeof(HELPINFO), HELPINFO_WINDOW, IDC_IMPORT, Item(IDC_IMPORT), 0, {0, 0}};
  SendMessageW(Hwnd(), WM_HELP, 0, reinterpret_cast<LPARAM>(&help));
  // Gives anything the help message may have queued time to run before the checks.
  PumpFor(100);
  EXPECT_TRUE(IsWindow(Hwnd()));
  EXPECT_TRUE(messages.History().empty());
}

TEST_F(MainWindow, SystemMenuOffersReopenCompetitionAfterLiveData) {
  const HMENU menu = GetSystemMenu(Hwnd(), FALSE);
  const int items = GetMenuItemCount(menu);
  // Keeps items - 4 below from going negative. Counting from the end makes the test independent of
  // how many items the system puts in front.
  ASSERT_GE(items, 4);
  EXPECT_EQ(GetMenuItemID(menu, items - 4), static_cast<UINT>(IDM_ABOUTBOX));
  EXPECT_EQ(GetMenuItemID(menu, items - 3), static_cast<UINT>(IDM_LIVE_DATA));
  EXPECT_EQ(GetMenuItemID(menu, items - 2), static_cast<UINT>(IDM_HILL));
  EXPECT_EQ(GetMenuItemID(menu, items - 1), static_cast<UINT>(IDM_REOPEN));
  wchar_t text[64] = {};
  GetMenuStringW(menu, IDM_REOPEN, text, 64, MF_BYCOMMAND);
  EXPECT_EQ(std::wstring(text), L"Re&open Competition...");
  // GetMenuState returns -1 for a missing item, which has both bits set, so an absent item fails
  // here too.
  EXPECT_EQ(GetMenuState(menu, IDM_REOPEN, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED), 0u);
  for (UINT id : {IDM_ABOUTBOX, IDM_LIVE_DATA, IDM_HILL, IDM_REOPEN}) {
    EXPECT_EQ(id & 0x000F, 0u) << id << ": the low four bits belong to the system";
    EXPECT_LT(id, 0xF000u) << id << ": the system's own commands start there";
  }

  // The window's procedure takes the item, with the low bits the system may
  // set; an item of nobody's goes on to the system.
  const auto procedure = reinterpret_cast<DLGPROC>(GetWindowLongPtrW(Hwnd(), DWLP_DLGPROC));
  ASSERT_NE(procedure, nullptr);
  // Whatever it shows first (the list, or that there is nothing to
  // reopen) the operator closes, or declines.
  messages.PreanswerQuestion(false);
  // Called directly, because the procedure's own return value tells whether it took the message;
  // SendMessageW would hand back the message result instead.
  EXPECT_TRUE(procedure(Hwnd(), WM_SYSCOMMAND, IDM_REOPEN | 0x0003, 0));
  // Adding 0x0010 changes a bit above the low four, so masking those off cannot turn this back
  // into IDM_REOPEN.
  EXPECT_FALSE(procedure(Hwnd(), WM_SYSCOMMAND, IDM_REOPEN + 0x0010, 0));
  EXPECT_TRUE(IsWindow(Hwnd()));
  EXPECT_LE(messages.History().size(), 1u);
}

// Four answers are queued and each call takes the next one, whether it is a message or a question.
// ShowMessage uses up the first, so the three questions get true, false and the plain answer,
// which counts as No.
TEST_F(MainWindow, PreansweredQuestionsAnswerInTurnAndAreRecorded) {
  std::u16string seenWhileOpen;
  messages.Preanswer();  // the message before the questions
  messages.PreanswerQuestion(true);
  // The callback gets the request before AskYesNo returns, so the test can see what the operator
  // would be reading.
  messages.PreanswerQuestion(false, [&](const win32::MessageRequest& r) { seenWhileOpen = r.text; });
  messages.Preanswer();  // a plain answer says No

  window->ShowMessage(u"Saved.", u"", MessageIcon::Information);
  EXPECT_TRUE(window->AskYesNo(u"Reopen the competition of the last run?", u""));
  EXPECT_FALSE(window->AskYesNo(u"Overwrite?\r\nThe file exists.", u"Save"));
  EXPECT_FALSE(window->AskYesNo(u"Third?", u""));

  EXPECT_EQ(seenWhileOpen, u"Overwrite?\r\nThe file exists.");
  struct Expected {
    std::u16string_view text;
    std::u16string_view caption;
    bool question;
  };
  const Expected expected[] = {
      {u"Saved.", u"", false},
      {u"Reopen the competition of the last run?", u"", true},
      {u"Overwrite?\r\nThe file exists.", u"Save", true},
      {u"Third?", u"", true},
  };
  // Has to stop the test on a mismatch, since the loop indexes History by the expected count.
  ASSERT_EQ(messages.History().size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(messages.History()[i].text, expected[i].text);
    EXPECT_EQ(messages.History()[i].caption, expected[i].caption);
    EXPECT_EQ(messages.History()[i].question, expected[i].question);
  }
}

// The real box: Yes and No only (no way out but an answer), No the
// default, the question mark, the application's name for an empty caption.
TEST_F(MainWindow, AQuestionIsAYesNoBoxWithTheQuestionMark) {
  struct Case {
    std::u16string_view caption;
    const wchar_t* shownCaption;
    int button;
    bool yes;
  };
  // Between them the cases cover both answers and both kinds of caption, an empty one and a given
  // one.
  const Case cases[] = {
      {u"", L"Kestrelview", IDYES, true},
      {u"Reopen", L"Reopen", IDNO, false},
  };
  // With a null instance this is the shared system icon: its handle can be compared with the one
  // the box shows, and it must not be destroyed.
  const auto questionMark = LoadIconW(nullptr, IDI_QUESTION);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shownCaption);
    bool opened = false;
    std::vector<int> buttons;
    bool textShown = false;
    bool markShown = false;
    int defaultButton = 0;
    // No answer is queued in messages here, so the real box opens. It is found by its caption,
    // which is how shownCaption gets checked.
    WhenDialogOpens(c.shownCaption, [&](HWND box) {
      opened = true;
      for (int id : {IDYES, IDNO}) {
        const LONG style = GetWindowLongW(GetDlgItem(box, id), GWL_STYLE);
        // The button kind is a number in the low style bits, not a flag, so it is masked out
        // before comparing.
        if ((style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) defaultButton = id;
      }
      // OK and Cancel are probed to prove they are absent. The probing order also fixes the order
      // in buttons, which the expectation below relies on.
      for (int id : {IDOK, IDCANCEL, IDYES, IDNO}) {
        if (GetDlgItem(box, id) != nullptr) buttons.push_back(id);
      }
      for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        wchar_t text[64] = {};
        GetWindowTextW(child, text, 64);
        if (std::wstring(text) == L"Start from the last run?") textShown = true;
        if (reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0)) == questionMark) markShown = true;
      }
      PostClick(box, c.button);
    });
    EXPECT_EQ(window->AskYesNo(u"Start from the last run?", c.caption), c.yes);
    EXPECT_TRUE(opened);
    EXPECT_EQ(buttons, (std::vector<int>{IDYES, IDNO}));
    EXPECT_EQ(defaultButton, IDNO) << "a stray Enter must not answer Yes";
    EXPECT_TRUE(textShown);
    EXPECT_TRUE(markShown);
  }
  // Real boxes are recorded as well, one for each case.
  EXPECT_EQ(messages.History().size(), 2u);
}

// Runs the same edits three times and ends each with another button. The callback first takes a
// snapshot of the fields, then overwrites some, so one run checks both directions: record to
// dialog, and dialog to edited.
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
    // Fills only the second run, with 18.0 for judge 0 up to 18.4 for judge 4, so a mixed-up judge
    // shows as a wrong decimal.
    for (int judge = 0; judge < 5; ++judge) record.Referee[1][judge] = u"18." + std::u16string(1, u'0' + judge);
    record.Rank[0] = -3;
    record.Points[0] = 1234;
    record.Points[1] = 2500;

    std::map<int, std::wstring> shown;
    WhenDialogOpens(L"Player Info", [&](HWND dialog) {
      // Relies on the identifiers from IDC_PI_BIP to IDC_PI_SCORE2 being consecutive, and must
      // come before the edits below.
      for (int id = IDC_PI_BIP; id <= IDC_PI_SCORE2; ++id) shown[id] = DialogItemText(dialog, id);
      SetDlgItemTextW(dialog, IDC_PI_BIP, L"");
      SetDlgItemTextW(dialog, IDC_PI_NAME, L"Doe Jane");
      SetDlgItemTextW(dialog, IDC_PI_SPEED2, L"93.0");
      SetDlgItemTextW(dialog, 1034, L"19.5");  // judge E, run 2
      SetDlgItemTextW(dialog, IDC_PI_SCORE1, L"1250");
      SetDlgItemTextW(dialog, IDC_PI_SCORE2, L"123.4");
      PostClick(dialog, c.button);
    });
    // Starts out as a default record, which is what the Cancel case compares it with.
    PlayerRecord edited;
    EXPECT_EQ(window->RunPlayerInfo(record, edited), c.result);

    EXPECT_EQ(shown[IDC_PI_BIP], L"17");
    EXPECT_EQ(shown[IDC_PI_NAME], L"Doe John");
    EXPECT_EQ(shown[IDC_PI_REGION], L"NOR");
    EXPECT_EQ(shown[IDC_PI_FLAG], L"nor.png");
    EXPECT_EQ(shown[IDC_PI_POS], L"4");
    EXPECT_EQ(shown[IDC_PI_TCP_NAME], L"DOE");
    EXPECT_EQ(shown[IDC_PI_SPEED1], L"92.5");
    EXPECT_EQ(shown[IDC_PI_DISTANCE2], L"131.0");
    // 1026 shows Referee[1][0] and 1034 shows Referee[1][4]; 1025 belongs to a value the record
    // leaves empty.
    EXPECT_EQ(shown[1026], L"18.0");
    EXPECT_EQ(shown[1034], L"18.4");
    EXPECT_EQ(shown[1025], L"");
    EXPECT_EQ(shown[IDC_PI_RANK1], L"-3");
    EXPECT_EQ(shown[IDC_PI_SCORE1], L"1234");
    EXPECT_EQ(shown[IDC_PI_SCORE2], L"2500");

    // The shown record is never changed; the edited one only on OK.
    EXPECT_EQ(record.Bip, 17);
    EXPECT_EQ(record.Name, u"Doe John");
    EXPECT_EQ(record.Points[0], 1234);
    if (c.written) {
      EXPECT_EQ(edited.Bip, 0) << "an emptied number box stores 0";
      EXPECT_EQ(edited.Name, u"Doe Jane");
      EXPECT_EQ(edited.Speed[1], u"93.0");
      EXPECT_EQ(edited.Referee[1][4], u"19.5");
      EXPECT_EQ(edited.Points[0], 1250);
      EXPECT_EQ(edited.Points[1], 123) << "the leading number of 123.4";
      // From here on the values were not edited in the dialog, so they must have been carried over
      // from record; a default edited would not hold them.
      EXPECT_EQ(edited.Rank[0], -3);
      EXPECT_EQ(edited.Wind[0], u"-1.2");
      EXPECT_EQ(edited.Race, 1);
      EXPECT_EQ(edited.Woman, 1);
    } else {
      EXPECT_TRUE(edited == PlayerRecord{});
    }
  }
}

// Types "-1x2.5" into each box. The number boxes drop the x and the point and keep "-125", while
// the score and name boxes keep it all.
TEST_F(MainWindow, PlayerInfoNumberBoxesTakeDigitsAndASignAsTyped) {
  PlayerRecord record = Player().Race(1).Pos(1).Bib(17).Name(u"Doe John").Region(u"NOR");
  std::map<int, std::wstring> typed;
  WhenDialogOpens(L"Player Info", [&](HWND dialog) {
    for (int id : {IDC_PI_BIP, IDC_PI_POS, IDC_PI_RANK2, IDC_PI_SCORE1, IDC_PI_NAME}) {
      SetDlgItemTextW(dialog, id, L"");
      // Sent as WM_CHAR, since SetDlgItemTextW would set the text without going through the
      // handling of typed characters. Each character is processed before the next is sent.
      for (wchar_t c : std::wstring(L"-1x2.5")) SendDlgItemMessageW(dialog, id, WM_CHAR, c, 0);
      typed[id] = DialogItemText(dialog, id);
    }
    PostClick(dialog, IDCANCEL);
  });
  PlayerRecord edited;
  window->RunPlayerInfo(record, edited);

  EXPECT_EQ(typed[IDC_PI_BIP], L"-125");
  EXPECT_EQ(typed[IDC_PI_POS], L"-125");
  EXPECT_EQ(typed[IDC_PI_RANK2], L"-125");
  EXPECT_EQ(typed[IDC_PI_SCORE1], L"-1x2.5") << "scores take any text";
  EXPECT_EQ(typed[IDC_PI_NAME], L"-1x2.5");
}

TEST_F(MainWindow, TcpSettingsShowsAddressPortAndReconnectAndOkHandsThemBack) {
  struct Case {
    const char* what;
    int button;
    bool clearAddress;
    const wchar_t* port;
    bool reconnectBefore;
    bool tick;  // the box as the operator leaves it
    bool accepted;
    uint32_t ip;
    int32_t portValue;
    bool reconnect;
  };
  const Case cases[] = {
      {"new values", IDOK, false, L"26000", false, true, true, 0x0A000105, 26000, true},
      {"emptied fields", IDOK, true, L"", true, false, true, 0, 0, false},
      {"reconnect kept", IDOK, false, L"25000", true, true, true, 0x0A000105, 25000, true},
      {"cancel", IDCANCEL, false, L"26000", false, true, false, 0x7F000001, 25000, false},
      {"cancel keeps reconnect", IDCANCEL, false, L"26000", true, false, false, 0x7F000001, 25000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t ip = 0x7F000001;
    int32_t port = 25000;
    bool reconnect = c.reconnectBefore;
    DWORD shownIp = 0;
    std::wstring shownPort;
    // Starts as the opposite of the expected value, so the check cannot pass unless the callback
    // has read the box.
    bool shownReconnect = !c.reconnectBefore;
    std::wstring reconnectCaption;
    DWORD reconnectStyle = 0;
    // A placeholder for the same reason: an empty list means no faults, so it must not be the
    // starting value.
    std::vector<std::wstring> layout{L"not looked at"};
    WhenDialogOpens(L"TCP Settings", [&](HWND dialog) {
      SendDlgItemMessageW(dialog, IDC_IP_ADDRESS, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&shownIp));
      shownPort = DialogItemText(dialog, IDC_PORT);
      shownReconnect = IsDlgButtonChecked(dialog, IDC_RECONNECT) == BST_CHECKED;
      reconnectCaption = DialogItemText(dialog, IDC_RECONNECT);
      reconnectStyle = static_cast<DWORD>(GetWindowLongPtrW(GetDlgItem(dialog, IDC_RECONNECT), GWL_STYLE));
      layout = LayoutFaults(dialog);
      if (c.clearAddress) {
        SendDlgItemMessageW(dialog, IDC_IP_ADDRESS, IPM_CLEARADDRESS, 0, 0);
      } else {
        SendDlgItemMessageW(dialog, IDC_IP_ADDRESS, IPM_SETADDRESS, 0, MAKEIPADDRESS(10, 0, 1, 5));
      }
      SetDlgItemTextW(dialog, IDC_PORT, c.port);
      // Clicked as the operator does, when it needs changing.
      if (c.tick != c.reconnectBefore) SendDlgItemMessageW(dialog, IDC_RECONNECT, BM_CLICK, 0, 0);
      PostClick(dialog, c.button);
    });

    EXPECT_EQ(window->RunTcpSettings(ip, port, reconnect), c.accepted);

    EXPECT_EQ(shownIp, 0x7F000001u);
    EXPECT_EQ(shownPort, L"25000");
    EXPECT_EQ(shownReconnect, c.reconnectBefore);
    EXPECT_EQ(reconnectCaption, L"Reconnect automatically");
    // The automatic kind changes its own tick when clicked, which the BM_CLICK above depends on;
    // WS_TABSTOP lets the keyboard reach it.
    EXPECT_EQ(reconnectStyle & (BS_TYPEMASK | WS_TABSTOP), static_cast<DWORD>(BS_AUTOCHECKBOX | WS_TABSTOP));
    EXPECT_EQ(layout, std::vector<std::wstring>{});
    EXPECT_EQ(ip, c.ip);
    EXPECT_EQ(port, c.portValue);
    EXPECT_EQ(reconnect, c.reconnect);
  }
}

// The reconnect tick through the button and the controller: kept in the
// settings on OK only.
TEST_F(MainWindow, TcpButtonStoresTheReconnectTickOnOk) {
  // Cancel has to come first: after OK the tick is stored, and a later Cancel would find Reconnect
  // already true.
  for (int button : {IDCANCEL, IDOK}) {
    SCOPED_TRACE(button);
    WhenDialogOpens(L"TCP Settings", [&](HWND dialog) {
      CheckDlgButton(dialog, IDC_RECONNECT, BST_CHECKED);
      PostClick(dialog, button);
    });
    SendMessageW(Item(IDC_TCP_SETTINGS), BM_CLICK, 0, 0);
    EXPECT_EQ(window->Settings().Reconnect, button == IDOK);
  }
}

}  // namespace
}  // namespace kv::test
