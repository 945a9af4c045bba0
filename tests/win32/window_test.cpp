// The main window made from its template, driven as the controller drives
// it: controls where the dialog units put them, the window services on the
// real controls, real window timers, the list with its double-click, the two
// dialogs filled and read back, the live-data server switched from the
// system menu, and received blocks handed over by a real SendMessageW from
// the receive thread.
#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "files/player_import.h"
#include "model/standings.h"
#include "text/utf.h"
#include "platform/trace.h"
#include "live/live_data.h"
#include "ui/win32/feed_window.h"
#include "ui/win32/kestrelview_dlg.h"
#include "ui/win32/prompts.h"
#include "ui/win32/resource.h"
#include "support/loopback_server.h"
#include "support/player.h"
#include "support/recording_cue.h"
#include "support/side_file.h"
#include "support/temp_dir.h"
#include "win32_support.h"

namespace kv::test {
namespace {

using win32::CKestrelviewDlg;

// Copies code unit by code unit, which is enough because wchar_t is 16 bits wide on Windows: a
// surrogate pair simply stays two units. It lets char16_t texts of the model be compared with what
// the W functions return.
std::wstring W(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

// Googletest builds a new fixture for each test, so every test starts with its own folder, empty
// message and dialog histories, and a newly created window. Nothing a test changes in State()
// reaches the next one.
class MainWindow : public ::testing::Test {
 protected:
  // Runs once, before the first window of the suite. The list view and IP address classes must be
  // registered before a dialog template that names them can be created, and Winsock must be
  // started before a test or the window opens a socket.
  static void SetUpTestSuite() {
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES | ICC_INTERNET_CLASSES};
    InitCommonControlsEx(&controls);
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  }

  // The race file has to exist before the window is made, since its path goes into the
  // constructor. The two lines become items 0 and 1 of the race box; the second, "2,1,Ladies
  // HS98", is listed as "2:Ladies HS98".
  MainWindow() {
    WriteBytes(dir.path() / L"race.csv", Utf16LeFile(u"1,0,Men HS140\n2,1,Ladies HS98\n"));
    window = MakeWindow();
    window->State().ResultPath = dir.u16(L"Result.csv");
  }

  // The services are handed over as pointers to the fixture's own members, so a window made here
  // must not outlive the fixture. A test that needs a second window calls this again; both windows
  // then share the same message, file and cue recorders.
  std::unique_ptr<CKestrelviewDlg> MakeWindow() {
    return std::make_unique<CKestrelviewDlg>(CKestrelviewDlg::Services{&messages, &files, &cue, &trace},
                                             dir.u16(L"race.csv"));
  }

  // Left hidden: showing a window under Wine costs seconds.
  void SetUp() override { ASSERT_TRUE(window->Create()); }

  HWND Hwnd() const { return window->Window(); }
  HWND Item(int id) const { return GetDlgItem(Hwnd(), id); }
  std::wstring Text(int id) const { return DialogItemText(Hwnd(), id); }
  HWND List() const { return Item(IDC_STANDINGS); }
  int RowCount() const { return ListView_GetItemCount(List()); }
  // Its own visibility; the hidden window around it does not count.
  bool IndicatorShown() const { return (GetWindowLongPtrW(Item(IDC_INDICATOR), GWL_STYLE) & WS_VISIBLE) != 0; }
  // Asks the window object for the text rather than the list control, so the result is a char16_t
  // string that compares directly with the model's texts.
  std::u16string Cell(int row, int column) const { return window->StandingsCellText(row, column); }

  // The reference points into State().Players. The tests finish filling one record before they add
  // the next, so they do not depend on whether the container moves its elements as it grows.
  PlayerRecord& Add(PlayerRecord record) { return window->State().Players.emplace_back(std::move(record)); }

  TempDir dir;
  win32::MessageBoxes messages;
  win32::FileDialogs files;
  RecordingCue cue;
  NullTraceSink trace;
  // Declared last and therefore destroyed first, while the services it holds pointers to, and the
  // folder with its files, still exist.
  std::unique_ptr<CKestrelviewDlg> window;
};

TEST_F(MainWindow, TemplatePutsEveryControlWhereItsDialogUnitsSay) {
  struct Control {
    int id;
    const wchar_t* className;
    const wchar_t* text;  // null: not compared
    RECT units;           // x, y, width, height in dialog units
    bool sizeFixed;       // a closed combo box and an icon keep sizes of their own
  };
  // Positions and sizes here are dialog units, not pixels, so the table holds for whatever font
  // the machine gives the dialog. The loop below converts each row with the dialog's own base
  // units before comparing.
  const Control controls[] = {
      {IDC_IMPORT, L"Button", L"Import...", {7, 7, 43, 14}, true},
      {IDC_TCP_SETTINGS, L"Button", L"TCP...", {84, 7, 43, 14}, true},
      {IDC_WATCH, L"Button", L"Watch", {135, 9, 37, 10}, true},
      {IDC_STATUS, L"Static", L"TCP not connected", {174, 10, 141, 8}, true},
      {IDC_RACE, L"ComboBox", nullptr, {7, 28, 116, 100}, false},
      {IDC_RUN2, L"Button", L"Run2", {136, 29, 33, 10}, true},
      {IDC_PAGE_COUNT, L"Static", L"0", {173, 28, 31, 13}, true},
      {IDC_SAVE_RESULT, L"Button", L"Save Result", {211, 27, 50, 15}, true},
      {IDC_SAVE_START, L"Button", L"Save Start", {267, 27, 50, 15}, true},
      {IDC_CURRENT_PLAYER, L"Static", L"Current player info...", {7, 46, 293, 8}, true},
      {IDC_SAVE_AS_LAST, L"Button", L"Save as Last", {302, 44, 56, 12}, true},
      {IDC_INDICATOR, L"Static", nullptr, {322, 7, 18, 16}, false},
      {IDC_STANDINGS, L"SysListView32", nullptr, {7, 58, 351, 116}, true},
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
    // Width and height sit in right and bottom during the conversion and become edges only
    // afterwards, because each number is rounded alone. With base units of 6 by 13, x 7 gives
    // 10.5, rounded to 11, and width 43 gives 64.5, rounded to 65, so the right edge is 76.
    // Converting the edge 50 directly would give 75.
    MapDialogRect(Hwnd(), &expected);
    expected.right += expected.left;
    expected.bottom += expected.top;
    RECT actual{};
    GetWindowRect(control, &actual);
    // GetWindowRect answers in screen coordinates, while the expected rectangle is relative to the
    // client area. A null source window means the screen, and the count of 2 treats the RECT as
    // its top-left and bottom-right points.
    MapWindowPoints(nullptr, Hwnd(), reinterpret_cast<POINT*>(&actual), 2);
    EXPECT_EQ(actual.left, expected.left);
    EXPECT_EQ(actual.top, expected.top);
    if (c.sizeFixed) {
      EXPECT_EQ(actual.right, expected.right);
      EXPECT_EQ(actual.bottom, expected.bottom);
    }
  }

  auto style = [this](int id) { return static_cast<DWORD>(GetWindowLongPtrW(Item(id), GWL_STYLE)); };
  // Button kinds are values in the low bits, not separate flags, so the type is masked out and
  // compared whole. Testing a single bit would accept other kinds that happen to contain it.
  EXPECT_EQ(style(IDC_WATCH) & BS_TYPEMASK, static_cast<DWORD>(BS_AUTOCHECKBOX));
  EXPECT_EQ(style(IDC_RUN2) & BS_TYPEMASK, static_cast<DWORD>(BS_AUTOCHECKBOX));
  // The combo box kind is also a value, in the lowest two bits: 1 is simple, 2 is drop-down and 3
  // is drop-down list. Only equality with 3 tells the last from the other two.
  EXPECT_EQ(style(IDC_RACE) & 3, static_cast<DWORD>(CBS_DROPDOWNLIST));
  // A sorted box could reorder the races, and these tests pick a race by its item index.
  EXPECT_EQ(style(IDC_RACE) & CBS_SORT, 0u);
  const DWORD list = LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS;
  // The sort bits are in the mask but not in the expected value, so one comparison shows both that
  // the three wanted styles are set and that the control does not sort rows by itself.
  EXPECT_EQ(style(IDC_STANDINGS) & (list | LVS_SORTASCENDING | LVS_SORTDESCENDING), list);
  const DWORD listExtended = static_cast<DWORD>(ListView_GetExtendedListViewStyle(List()));
  EXPECT_EQ(listExtended & (LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES), static_cast<DWORD>(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES));
  EXPECT_FALSE(IndicatorShown());
  for (int id : {IDC_IMPORT, IDC_TCP_SETTINGS, IDC_SAVE_RESULT, IDC_SAVE_START, IDC_SAVE_AS_LAST, IDC_RESULT_DIR,
                 IDC_SAVE_PROJECT, IDC_LOAD_PROJECT, IDC_EXIT}) {
    EXPECT_EQ(style(id) & BS_TYPEMASK, static_cast<DWORD>(BS_PUSHBUTTON)) << id << ": Enter must press nothing";
  }

  wchar_t caption[64] = {};
  GetWindowTextW(Hwnd(), caption, 64);
  EXPECT_EQ(std::wstring(caption), L"Kestrelview");
  const auto frame = static_cast<DWORD>(GetWindowLongPtrW(Hwnd(), GWL_STYLE));
  // WS_MAXIMIZEBOX is in the mask and absent from the expected value: the frame can be resized and
  // minimized, but must offer no maximize button.
  EXPECT_EQ(frame & (WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX),
            static_cast<DWORD>(WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX));
  EXPECT_NE(SendMessageW(Hwnd(), WM_GETICON, ICON_BIG, 0), 0);
  EXPECT_NE(SendMessageW(Hwnd(), WM_GETICON, ICON_SMALL, 0), 0);
}

TEST_F(MainWindow, StartUpListsTheRacesAndSetsUpSixColumnsThatFitBesideTheScrollBar) {
  ASSERT_EQ(SendMessageW(Item(IDC_RACE), CB_GETCOUNT, 0, 0), 2);
  wchar_t item[64] = {};
  SendMessageW(Item(IDC_RACE), CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(item));
  EXPECT_EQ(std::wstring(item), L"2:Ladies HS98");
  EXPECT_EQ(SendMessageW(Item(IDC_RACE), CB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(IsDlgButtonChecked(Hwnd(), IDC_RUN2), static_cast<UINT>(BST_UNCHECKED));

  // The expected columns come from the same function and the same client width, so this loop
  // proves that the window applied them to the control, not that the widths are sensible. The sum
  // at the end is the independent check.
  const std::vector<StandingsColumn> expected = StandingsColumns(window->StandingsClientWidth());
  const HWND header = ListView_GetHeader(List());
  ASSERT_EQ(Header_GetItemCount(header), 6);
  int total = 0;
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    wchar_t heading[32] = {};
    LVCOLUMNW column{};
    // The mask selects what LVM_GETCOLUMNW fills in. For the heading, the caller supplies the
    // buffer and its size in characters, including the terminator.
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
    column.pszText = heading;
    column.cchTextMax = 32;
    ASSERT_TRUE(SendMessageW(List(), LVM_GETCOLUMNW, i, reinterpret_cast<LPARAM>(&column)));
    EXPECT_EQ(std::wstring(heading), W(expected[i].Heading));
    EXPECT_EQ(column.cx, expected[i].Width);
    EXPECT_EQ(column.fmt & LVCFMT_JUSTIFYMASK, expected[i].Align == ColumnAlign::Center ? LVCFMT_CENTER : LVCFMT_LEFT);
    total += column.cx;
  }
  RECT client{};
  GetClientRect(List(), &client);
  // The match is exact, so no pixel may be lost to rounding. With a client width of 500 and a
  // scroll bar of 17, the six columns must add up to 483.
  EXPECT_EQ(total + GetSystemMetrics(SM_CXVSCROLL), client.right) << "no horizontal scroll bar with a long list";
}

TEST_F(MainWindow, SystemMenuOpensTheAboutBoxAndF1DoesNothing) {
  wchar_t text[64] = {};
  // GetMenuStringW returns the number of characters copied, so 0 means that the item is not in the
  // system menu.
  ASSERT_GT(GetMenuStringW(GetSystemMenu(Hwnd(), FALSE), IDM_ABOUTBOX, text, 64, MF_BYCOMMAND), 0);
  EXPECT_EQ(std::wstring(text), L"&About Kestrelview...");

  std::wstring aboutText;
  // The callback is set up before the command is sent, because SendMessageW comes back only after
  // the modal box has closed, and it is this callback that closes it. The text is copied to
  // aboutText since the box is gone by the time it is checked.
  WhenDialogOpens(L"About Kestrelview", [&](HWND about) {
    wchar_t line[64] = {};
    // The enumeration takes a plain function pointer, so the lambda can capture nothing and gets
    // the output buffer through the LPARAM. Returning TRUE goes on to the next child; only a text
    // containing "Version" is kept.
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
  // Keeps messages moving for a moment, so that a help window or message box opened with a delay
  // would still show up in the checks below.
  PumpFor(100);
  EXPECT_TRUE(IsWindow(Hwnd()));
  EXPECT_TRUE(messages.History().empty());
}

TEST_F(MainWindow, OnlyExitEndsTheModalWindow) {
  // A second window is needed because the fixture's own was already created modeless in SetUp,
  // whereas DoModal creates its window and runs the loop itself.
  auto modal = MakeWindow();
  // Becomes true only in the inner callback. If one of the four close attempts ended the dialog,
  // DoModal would return before that callback found it again, and the flag would stay false.
  bool stillOpenAfterCloseAttempts = false;
  WhenDialogOpens(L"Kestrelview", [&](HWND dialog) {
    // Enter, Escape, the caption's close button and the Close item.
    SendMessageW(dialog, WM_COMMAND, IDOK, 0);
    // These are sent, not posted, so each attempt has been handled in full before the next one
    // begins.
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

  EXPECT_EQ(modal->DoModal(), IDOK);
  EXPECT_TRUE(stillOpenAfterCloseAttempts);
  // After the modal loop ends, the object must no longer hold the handle of the destroyed window.
  EXPECT_EQ(modal->Window(), nullptr);
}

TEST_F(MainWindow, FileButtonsOpenTheCommonDialogsWithTheirFiltersAndFlags) {
  TempDir folder;
  // The paths in the state decide how each dialog starts. A path that names a file should fill the
  // file name box and leave the initial folder empty; a path that is an existing folder should do
  // the opposite. Import and Result DIR get a file path here, the two project buttons a folder.
  window->State().PlayersCsvPath = dir.u16(L"players.csv");  // a file that need not exist
  window->State().ProjectPath = folder.u16(L"");              // a folder
  struct Case {
    int button;
    FileDialogMode mode;
    std::wstring filter;
    const wchar_t* extension;
    DWORD flags;
    bool startsInFolder;
  };
  using namespace std::string_literals;
  const DWORD base = OFN_EXPLORER | OFN_ENABLESIZING | OFN_NOCHANGEDIR;
  // The filters hold embedded NULs between description and pattern. The s suffix keeps the full
  // length of the literal; converting from a plain pointer would stop at the first NUL and compare
  // only the description.
  const Case cases[] = {
      {IDC_IMPORT, FileDialogMode::Open, L"CSV files (*.csv)\0*.csv\0"s, L"csv", base | OFN_FILEMUSTEXIST, false},
      {IDC_SAVE_PROJECT, FileDialogMode::Save, L" Project file (*.KestrelProj)\0*.KestrelProj\0"s, L"KestrelProj",
       base | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY, true},
      {IDC_LOAD_PROJECT, FileDialogMode::Open, L" Project file (*.KestrelProj)\0*.KestrelProj\0"s, L"KestrelProj",
       base | OFN_FILEMUSTEXIST, true},
      {IDC_RESULT_DIR, FileDialogMode::Save, L"Result files (*.csv)\0*.csv\0"s, L"csv",
       base | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    // The answer is queued before the click because BM_CLICK is handled inside the SendMessageW
    // call. An empty optional stands for a cancelled dialog, so each button gets as far as its
    // request and no file is touched.
    files.Preanswer(std::nullopt);
    SendMessageW(Item(c.button), BM_CLICK, 0, 0);
    ASSERT_FALSE(files.History().empty());
    const FileDialogRequest& request = files.History().back();
    EXPECT_EQ(request.Mode, c.mode);
    const win32::FileDialogSetup setup = win32::MakeFileDialogSetup(request);
    EXPECT_EQ(setup.filter, c.filter);
    EXPECT_EQ(setup.defaultExtension, c.extension);
    EXPECT_EQ(setup.flags, c.flags);
    // Exactly one of the two is filled in each case, which is why both checks hang on the same
    // flag with opposite sense.
    EXPECT_EQ(setup.initialDir.empty(), !c.startsInFolder);
    EXPECT_EQ(setup.initialFile.empty(), c.startsInFolder);
  }
  EXPECT_EQ(files.History().size(), 4u);
  EXPECT_TRUE(messages.History().empty()) << "a cancelled dialog does nothing";
}

TEST_F(MainWindow, WindowServicesReachTheControls) {
  window->SetStatusText(u"TCP data size = 16384");
  EXPECT_EQ(Text(IDC_STATUS), L"TCP data size = 16384");
  // Ż and ł lie outside the Western ANSI code page, so this text survives only if it travels as
  // UTF-16 all the way to the control.
  window->SetCurrentPlayerText(u"BIP:31  Speed=92.5/  Distance=134.5/  Score=0.0/0.0 Żyła");
  EXPECT_EQ(Text(IDC_CURRENT_PLAYER), L"BIP:31  Speed=92.5/  Distance=134.5/  Score=0.0/0.0 Żyła");
  window->SetPageCount(5);
  EXPECT_EQ(Text(IDC_PAGE_COUNT), L"5");

  // Going from checked to unchecked shows that every setter works in both directions, and that the
  // getters read the control instead of remembering one value.
  for (bool checked : {true, false}) {
    window->SetWatchCheck(checked);
    EXPECT_EQ(IsDlgButtonChecked(Hwnd(), IDC_WATCH) == BST_CHECKED, checked);
    EXPECT_EQ(window->IsWatchChecked(), checked);
    window->SetRun2Checked(checked);
    EXPECT_EQ(window->IsRun2Checked(), checked);
    window->ShowLastIndicator(checked);
    EXPECT_EQ(IndicatorShown(), checked);
  }

  window->SelectRaceItem(1);
  EXPECT_EQ(SendMessageW(Item(IDC_RACE), CB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(window->SelectedRaceItem(), 1);
}

TEST_F(MainWindow, WindowTimersRunTheirActionsOnce) {
  // The status timer runs from start-up.
  window->State().CurrentChanged = true;
  // No player was added, so there is no current one, and the changed flag makes the status timer
  // write this text. WM_TIMER arrives only while messages are pumped, hence the wait with a
  // condition instead of a plain sleep.
  EXPECT_TRUE(PumpUntil([&] { return Text(IDC_CURRENT_PLAYER) == L"No current player"; }));

  // The last-jumper timer hides the indicator and stops itself.
  window->ShowLastIndicator(true);
  window->StartWindowTimer(kLastTimer, 10);
  ASSERT_TRUE(IndicatorShown());
  EXPECT_TRUE(PumpUntil([&] { return !IndicatorShown(); }));
  // KillTimer returns FALSE when the window has no timer with that identifier, so the call doubles
  // as a test that the timer had already stopped itself.
  EXPECT_FALSE(KillTimer(Hwnd(), kLastTimer)) << "still running";

  struct Case {
    int timer;
    uint32_t hotKey;
  };
  for (const Case c : {Case{kSpeedRepeatTimer, kHotKeyF10}, Case{kDistanceRepeatTimer, kHotKeyF11}}) {
    SCOPED_TRACE(c.timer);
    cue.posts.clear();
    window->StartWindowTimer(c.timer, 10);
    EXPECT_TRUE(PumpUntil([&] { return !cue.posts.empty(); }));
    // The first post has already arrived. Pumping on for several periods of the 10 ms timer gives
    // a repeating one the chance to post again, which would make the vector longer than one entry.
    PumpFor(100);
    EXPECT_EQ(cue.posts, std::vector<uint32_t>{c.hotKey});
  }

  cue.posts.clear();
  // Started and stopped without any pumping in between, so its message cannot have been dispatched
  // yet. The 150 ms that follow cover five periods of 30 ms.
  window->StartWindowTimer(kSpeedRepeatTimer, 30);
  window->StopWindowTimer(kSpeedRepeatTimer);
  PumpFor(150);
  EXPECT_TRUE(cue.posts.empty());
}

TEST_F(MainWindow, ListFollowsTheRaceAndRunAndADoubleClickOpensThatCompetitor) {
  // Rank and Points are indexed by run, 0 for the first and 1 for the second, and points are
  // stored in tenths: 1345 is shown as 134.5 and 2500 as 250.0. Each of the two jumpers has
  // results in a different run, so a mix-up of runs would show in the cells.
  PlayerRecord& doe = Add(Player().Race(1).Pos(1).Bib(17).Name(u"Doe John").Region(u"NOR"));
  doe.Rank[1] = 2;
  doe.Points[1] = 2500;
  PlayerRecord& zyla = Add(Player().Race(1).Pos(2).Bib(31).Name(u"Żyła Piotr").Region(u"POL"));
  zyla.Rank[0] = 1;
  zyla.Points[0] = 1345;
  Add(Player().Race(2).Pos(1).Bib(5).Name(u"小林 陵侑").Region(u"JPN"));
  window->Controller().RefreshStandings();

  ASSERT_EQ(RowCount(), 2);
  // The columns are position, rank, bib, name, region and score. Żyła is first by rank in run 1,
  // yet he stands in the second row, so the list is not ordered by rank.
  const StandingsRowTexts second{u"2", u"1", u"31", u"Żyła Piotr", u"POL", u"134.5"};
  for (int c = 0; c < 6; ++c) EXPECT_EQ(Cell(1, c), second[static_cast<size_t>(c)]) << c;

  // The operator ticks "Run2": rank and score of run 2.
  SendMessageW(Item(IDC_RUN2), BM_CLICK, 0, 0);
  EXPECT_EQ(Cell(0, 1), u"2");
  EXPECT_EQ(Cell(0, 5), u"250.0");

  // The operator picks the other race.
  SendMessageW(Item(IDC_RACE), CB_SETCURSEL, 1, 0);
  // CB_SETCURSEL changes the selection without notifying the parent. When an operator picks an
  // item the box sends CBN_SELCHANGE, so the test sends it too; without it the list would stay on
  // the old race.
  SendMessageW(Hwnd(), WM_COMMAND, MAKEWPARAM(IDC_RACE, CBN_SELCHANGE), reinterpret_cast<LPARAM>(Item(IDC_RACE)));
  ASSERT_EQ(RowCount(), 1);
  EXPECT_EQ(Cell(0, 3), u"小林 陵侑");

  // Back to race 1; a double-click on Żyła's row opens his record.
  SendMessageW(Item(IDC_RACE), CB_SETCURSEL, 0, 0);
  SendMessageW(Hwnd(), WM_COMMAND, MAKEWPARAM(IDC_RACE, CBN_SELCHANGE), reinterpret_cast<LPARAM>(Item(IDC_RACE)));
  RECT row{};
  // Gives the row in the list's own client coordinates, which are also what mouse messages carry.
  // The click below lands 4 pixels inside the label and halfway down the row, whatever the font
  // height.
  ASSERT_TRUE(ListView_GetItemRect(List(), 1, &row, LVIR_LABEL));
  std::wstring shownBib;
  WhenDialogOpens(L"Player Info", [&](HWND dialog) {
    shownBib = DialogItemText(dialog, IDC_PI_BIP);
    PostClick(dialog, IDCANCEL);
  });
  // Goes to the list, not the dialog, so the control itself finds the row under the point and
  // notifies its parent. The call returns after the Player Info dialog has closed, so shownBib is
  // set by then.
  SendMessageW(List(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(row.left + 4, (row.top + row.bottom) / 2));
  EXPECT_EQ(shownBib, L"31");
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
    // Built anew for each case, because the accepting buttons write into it and the next case
    // needs the original values.
    PlayerRecord record = Player().Race(1).Pos(4).Bib(17).Name(u"Doe John").Region(u"NOR");
    record.Flag = u"nor.png";
    record.TcpName = u"DOE";
    record.Woman = 1;
    record.Speed[0] = u"92.5";
    record.Distance[1] = u"131.0";
    record.Wind[0] = u"-1.2";
    // The first index is the run and the second the judge, so run 2 gets the marks 18.0 to 18.4
    // while run 1 stays empty. Five different values reveal boxes wired to the wrong judge.
    for (int judge = 0; judge < 5; ++judge) record.Referee[1][judge] = u"18." + std::u16string(1, u'0' + judge);
    record.Rank[0] = -3;
    record.Points[0] = 1234;
    record.Points[1] = 2500;

    std::map<int, std::wstring> shown;
    WhenDialogOpens(L"Player Info", [&](HWND dialog) {
      // Reads the boxes as one unbroken range of identifiers. It depends on the numbering in
      // resource.h: a box numbered outside IDC_PI_BIP to IDC_PI_SCORE2 would not be read here.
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
    // Box 1026 holds the first judge's mark of run 2 and 1034 the fifth's. Box 1025 is empty
    // because the field behind it was never set.
    EXPECT_EQ(shown[1026], L"18.0");
    EXPECT_EQ(shown[1034], L"18.4");
    EXPECT_EQ(shown[1025], L"");
    EXPECT_EQ(shown[IDC_PI_RANK1], L"-3");
    // The dialog shows the stored integer as it is, 1234 and not 123.4, unlike the score column of
    // the list. A typed 1250 therefore means 125.0 points.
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
    // Nothing changed these fields in the dialog, so they must come through every button unharmed,
    // including the negative rank, which makes the trip through its text box and back.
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
      // Characters are sent one at a time as WM_CHAR, so they pass through the box's own input
      // handling; SetDlgItemTextW would put the text in past it. In the number boxes the x and the
      // point are dropped, leaving -125 from -1x2.5.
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
      // The control writes the packed address through the pointer in lParam, in the same layout
      // that MAKEIPADDRESS produces.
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

TEST_F(MainWindow, ReceivedBlocksArriveBySendMessageUntilTheServerStops) {
  Add(Player().Race(1).Pos(1).Bib(17).Name(u"Doe John").Region(u"NOR"));
  LoopbackServer server;
  window->State().ServerIp = 0x7F000001;
  window->State().ServerPort = server.port();
  // Both answers are queued up front, since the boxes open while this thread is inside the click
  // or pumping messages. The first belongs to the start, the second to the hang-up at the end of
  // the test.
  messages.Preanswer();  // "Start TCP Watching"
  messages.Preanswer();  // "TCP server stopped !!!"

  // The operator ticks "Watch".
  SendMessageW(Item(IDC_WATCH), BM_CLICK, 0, 0);
  ASSERT_TRUE(window->State().Watching);
  EXPECT_TRUE(window->IsWatchChecked());
  ASSERT_TRUE(server.Accept());

  server.Send("$BibCurrent:17;");
  // The receive thread's SendMessageW is delivered only while this thread handles messages, so the
  // wait has to pump. "$BibCurrent:17;" is 15 bytes long, which is also the number the status line
  // must show.
  ASSERT_TRUE(PumpUntil([&] { return window->State().BytesReceived == 15; }));
  ASSERT_NE(window->State().Current, nullptr);
  EXPECT_EQ(window->State().Current->Bip, 17);
  EXPECT_TRUE(PumpUntil([&] { return Text(IDC_STATUS) == L"TCP data size = 15"; }));

  // The same message from anyone but a receive thread carries no block.
  char stray[8] = "$Bib:1;";
  // Sent from the window's own thread, with a well-formed 7-byte text. If it were taken as a
  // block, the count would rise from 15 to 22.
  EXPECT_EQ(SendMessageW(Hwnd(), win32::WM_FEED_DATA, 7, reinterpret_cast<LPARAM>(stray)), 0);
  EXPECT_EQ(window->State().BytesReceived, 15);

  server.ClosePeer();
  // The unticked box is the sign that the window has dealt with the hang-up. The history is
  // checked only after that, when both message boxes have been shown and answered.
  ASSERT_TRUE(PumpUntil([&] { return !window->IsWatchChecked(); }));
  ASSERT_EQ(messages.History().size(), 2u);
  EXPECT_EQ(messages.History()[0].text, u"Start TCP Watching");
  EXPECT_EQ(messages.History()[1].text, u"TCP server stopped !!!");
  EXPECT_EQ(messages.History()[1].icon, MessageIcon::Warning);
  EXPECT_FALSE(window->State().Watching);
  EXPECT_TRUE(PumpUntil([&] { return Text(IDC_STATUS) == L"TCP not connected"; }));
}

// One request on a new loopback connection; the whole reply as sent.
std::string HttpGet(int port, const char* target) {
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // INADDR_LOOPBACK is defined in host byte order, so it needs htonl just as the port needs htons.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<u_short>(port));
  std::string reply;
  if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    // "Connection: close" asks the server to hang up after the reply. That is what ends the loop
    // below, which reads until recv returns 0, or a negative value on an error, without looking at
    // the length header.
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
  // The listener lives only inside this function. The port number is read for the return value
  // before the destructor releases the port.
  LoopbackServer probe;
  return probe.port();
}

TEST_F(MainWindow, LiveDataFromTheSystemMenuSwitchesTheServerAndShowsWhereItServes) {
  const HMENU menu = GetSystemMenu(Hwnd(), FALSE);
  const int items = GetMenuItemCount(menu);
  ASSERT_GE(items, 2);
  // GetMenuItemID takes a position, so these two lines check the order at the end of the menu and
  // not merely that the items exist.
  EXPECT_EQ(GetMenuItemID(menu, items - 2), static_cast<UINT>(IDM_ABOUTBOX));
  EXPECT_EQ(GetMenuItemID(menu, items - 1), static_cast<UINT>(IDM_LIVE_DATA)) << "beside About";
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
      // Without this flag, a menu command that opened nothing would return a default Shown, and
      // only some of the later comparisons would notice.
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
    // Captures by value, but port is a pointer, so only the pointer is copied. The string behind
    // it must live until the dialog has been answered; portText and the literals do.
    return [=](HWND dialog) {
      SetDlgItemTextW(dialog, IDC_LIVE_PORT, port);
      CheckDlgButton(dialog, IDC_LIVE_ALLOW_OTHERS, allowOthers ? BST_CHECKED : BST_UNCHECKED);
      PostClick(dialog, button);
    };
  };
  const int port = FreePort();
  const std::wstring portText = std::to_wstring(port);

  // Each call both reads the state left by the one before and sets the next: off, serving locally,
  // cancelled, serving to others, off. The order of these calls therefore matters to the expected
  // texts.
  Shown shown = openDialog(enter(portText.c_str(), false, IDOK));
  EXPECT_EQ(shown.port, L"0");
  EXPECT_FALSE(shown.allowOthers);
  EXPECT_EQ(shown.status, L"Off");
  ASSERT_TRUE(window->Controller().Live().Running());
  EXPECT_EQ(window->State().LiveDataPort, port);
  // This call blocks the window's thread without pumping messages, so the server has to answer
  // without help from the message loop. With no last jumper yet, the body is the JSON value null.
  const std::string reply = HttpGet(port, "/api/last");
  EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK", 0), 0u) << reply;
  EXPECT_EQ(reply.substr(reply.size() - 4), "null") << reply;

  // Cancel changes nothing; the box shows where the server is.
  shown = openDialog(enter(L"0", true, IDCANCEL));
  EXPECT_EQ(shown.port, portText);
  EXPECT_EQ(shown.status, L"Serving at http://127.0.0.1:" + portText + L"/");
  EXPECT_TRUE(window->Controller().Live().Running());
  EXPECT_FALSE(window->State().LiveDataAllowOthers);

  // Same port, only the check box differs, so the server must take the change while it is already
  // running. The next opening shows it in the status text, which no longer names 127.0.0.1.
  shown = openDialog(enter(portText.c_str(), true, IDOK));
  EXPECT_TRUE(window->State().LiveDataAllowOthers);
  shown = openDialog(enter(L"", false, IDOK));  // an empty box is off
  EXPECT_EQ(shown.allowOthers, true);
  EXPECT_EQ(shown.status, L"Serving at http://this computer's address:" + portText + L"/");
  EXPECT_FALSE(window->Controller().Live().Running());
  EXPECT_EQ(window->State().LiveDataPort, 0);
  EXPECT_TRUE(messages.History().empty());
}

TEST_F(MainWindow, LiveDataRefusesAPortOutOfRangeInPlaceAndTellsOfAPortInUse) {
  // More than a port can be: the dialog stays open with the box selected.
  bool stayedOpen = false;
  // 65536 is one above the highest port number. A selection of 5 characters means the whole text
  // is selected, so the operator's next key replaces it.
  DWORD selection = 0;
  WhenDialogOpens(L"Live Data", [&](HWND dialog) {
    SetDlgItemTextW(dialog, IDC_LIVE_PORT, L"65536");
    // Sent, so the refusal is complete before the next line looks at the dialog. A posted click
    // would leave the box unchecked at that point.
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
  EXPECT_EQ(window->State().LiveDataPort, 0);

  // Another program holds the port: a warning, and the window works on.
  LoopbackServer other;
  // The other listener stays alive to the end of the test, so the port is still taken when the
  // window tries to serve on it.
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
  EXPECT_EQ(window->State().LiveDataPort, other.port()) << "kept, so the next start tries again";

  // Tells apart two idle states: "Off" is shown when the port is 0, "Not running" when a port is
  // set but the server could not start.
  std::wstring status;
  WhenDialogOpens(L"Live Data", [&](HWND dialog) {
    status = DialogItemText(dialog, IDC_LIVE_STATUS);
    PostClick(dialog, IDCANCEL);
  });
  SendMessageW(Hwnd(), WM_SYSCOMMAND, IDM_LIVE_DATA, 0);
  EXPECT_EQ(status, L"Not running");
}

// The rehearsal tool of this build in a process of its own, serving on a
// port the system picks.
class Simulator {
 public:
  // Starts the tool with its output going into a pipe. If the pipe or the process cannot be made,
  // nothing is thrown: process_ stays null, Port() returns 0 and ExitCode() returns -1, which the
  // caller's checks report.
  explicit Simulator(const std::wstring& arguments) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE write = nullptr;
    if (!CreatePipe(&output_, &write, &inherit, 0)) return;
    // The pipe is created with both ends inheritable because the child needs the write end. The
    // read end is taken back out, so the child does not get a copy of it.
    SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write;
    startup.hStdError = write;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    // The program path is quoted because it may contain spaces. The line is a local, writable
    // string since CreateProcessW may modify the buffer it is given.
    std::wstring line = L"\"" + W(KV_FEED_SIMULATOR_U16) + L"\" " + arguments;
    PROCESS_INFORMATION info{};
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                       &info)) {
      process_ = info.hProcess;
      CloseHandle(info.hThread);
    }
    // The child has its own copy by now. If this one stayed open, ReadFile in Port() would never
    // see the end of the pipe when the child exits without printing a line.
    CloseHandle(write);
  }
  ~Simulator() {
    if (process_ != nullptr) {
      // Gives the tool up to 10 seconds to finish by itself and ends it by force after that, so
      // that no process is left behind when a check fails halfway.
      if (WaitForSingleObject(process_, 10000) != WAIT_OBJECT_0) TerminateProcess(process_, 99);
      CloseHandle(process_);
    }
    if (output_ != nullptr) CloseHandle(output_);
  }
  // The object owns two handles that its destructor closes; a copy would close them twice.
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // The port from its first line; 0 when it printed none (its text is in
  // Output() then).
  int Port() {
    static const std::string kPrefix = "Listening on 127.0.0.1:";
    while (output_ != nullptr && text_.find('\n') == std::string::npos) {
      char chunk[512];
      DWORD n = 0;
      if (!ReadFile(output_, chunk, sizeof chunk, &n, nullptr) || n == 0) break;
      text_.append(chunk, n);
    }
    const size_t at = text_.find(kPrefix);
    return at == std::string::npos ? 0 : std::atoi(text_.c_str() + at + kPrefix.size());
  }
  // Its exit code once it ended by itself; -1 while it runs.
  long ExitCode(int waitMs) {
    DWORD code = 0;
    // The checks run in this order so that the wait gets a real handle and the code is asked for
    // only once the process has ended. A timeout, a process that never started and a failed query
    // all give -1.
    if (process_ == nullptr || WaitForSingleObject(process_, static_cast<DWORD>(waitMs)) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process_, &code)) {
      return -1;
    }
    return static_cast<long>(code);
  }
  // Holds only what Port() has read, which is everything up to the chunk with the first line
  // break, not the tool's entire output.
  const std::string& Output() const { return text_; }

 private:
  HANDLE process_ = nullptr;
  HANDLE output_ = nullptr;
  std::string text_;
};

TEST_F(MainWindow, TheRehearsalToolFeedsTheWindowAsTheScoringServerWould) {
  // The sample start list, race 2 ("Ladies HS98") selected.
  std::u16string error;
  ASSERT_TRUE(ImportPlayers(window->State(), KV_SOURCE_DIR_U16 u"/samples/players.csv", error, [] {}));
  SendDlgItemMessageW(Hwnd(), IDC_RACE, CB_SETCURSEL, 1, 0);
  window->Controller().OnRaceSelectionChanged();
  int32_t received = 0;
  // Runs one whole session: connect, receive until the tool hangs up, and check that it ended
  // cleanly. A failing ASSERT in here leaves only the lambda; the test itself goes on with the
  // checks after the call.
  auto watch = [&](Simulator& simulator) {
    const int port = simulator.Port();
    ASSERT_NE(port, 0) << simulator.Output();
    window->State().ServerIp = 0x7F000001;
    window->State().ServerPort = port;
    messages.Preanswer();  // "Start TCP Watching"
    // "TCP server stopped !!!": it hangs up when done. The count goes with
    // the connection, so it is read while the box is open.
    messages.Preanswer([&](const win32::MessageRequest&) { received = window->State().BytesReceived; });
    // The history grows over both sessions, so the two boxes of this one are counted from here.
    const size_t shown = messages.History().size();
    SendMessageW(Item(IDC_WATCH), BM_CLICK, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return !window->IsWatchChecked(); }, 60000));
    EXPECT_EQ(simulator.ExitCode(10000), 0) << simulator.Output();
    ASSERT_EQ(messages.History().size(), shown + 2);
    EXPECT_EQ(messages.History().back().text, u"TCP server stopped !!!");
  };
  // The race is compared as well as the bib, because different races may use the same number.
  // Returns null when race 2 has no such competitor.
  auto player = [&](int bib) -> const PlayerRecord* {
    for (const PlayerRecord& r : window->State().Players) {
      if (r.Race == 2 && r.Bip == bib) return &r;
    }
    return nullptr;
  };

  {
    SCOPED_TRACE("a played competition, in random small writes");
    const std::filesystem::path side = dir.path() / L"side.tsv";
    Simulator simulator(L"play --players \"" KV_SOURCE_DIR_W L"/samples/players.csv\" --race 2 --pace-ms 0 "
                        L"--run-gap-ms 0 --chop --port 0 --rounds 1 --quiet --side-file \"" + side.wstring() + L"\"");
    watch(simulator);
    // Every jump the simulator says it sent is the competitor's in the window.
    int jumps = 0;
    // The side file is read after the session, when the tool has exited and all its jumps are
    // written. It is the tool's own account, compared with what reached the window through the
    // socket.
    SideFile played;
    ASSERT_TRUE(played.Read(side));
    for (const auto& [number, competition] : played.competitions) {
      for (const SideJump& jump : competition.jumps) {
        ++jumps;
        const PlayerRecord* r = player(jump.bib);
        ASSERT_NE(r, nullptr) << jump.bib;
        // Runs count from 1 in the side file and from 0 in the record, so run 2 is found at index
        // 1.
        EXPECT_EQ(Utf16ToUtf8(r->Speed[jump.run - 1]), jump.speed) << "bib " << jump.bib << " run " << jump.run;
        EXPECT_EQ(Utf16ToUtf8(r->Distance[jump.run - 1]), jump.distance) << "bib " << jump.bib << " run " << jump.run;
      }
    }
    // An empty side file would pass the loops above without a single comparison; this makes sure
    // something was compared.
    EXPECT_GT(jumps, 0);
  }
  {
    SCOPED_TRACE("the sample recording, as fast as possible");
    const std::filesystem::path recording = KV_SOURCE_DIR_W L"/samples/rehearsal.kvfeed";
    // What it holds: the byte count of each block, the last jumper on the hill.
    int64_t bytes = 0;
    int lastBib = 0;
    std::ifstream in(recording, std::ios::binary);
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
      std::stringstream fields(line);
      int64_t at = 0;
      int64_t count = 0;
      // Each line begins with two numbers, and only the second, the byte count, is used. Small
      // writes may split the blocks differently on the way, so the sum is compared, not the
      // blocks.
      fields >> at >> count;
      bytes += count;
      // Walks through every occurrence on the line, so the last one in the recording wins. The
      // marker is 12 characters long, and atoi stops at the first non-digit: "$BibCurrent:17;"
      // gives 17.
      for (size_t p = line.find("$BibCurrent:"); p != std::string::npos; p = line.find("$BibCurrent:", p + 1)) {
        lastBib = std::atoi(line.c_str() + p + 12);
      }
    }
    // Stops here if the recording could not be opened or held no blocks, as the comparison below
    // would then mean nothing.
    ASSERT_GT(bytes, 0);
    Simulator simulator(L"replay \"" + recording.wstring() + L"\" --as-fast-as-possible --chop --port 0 --rounds 1 --quiet");
    watch(simulator);
    EXPECT_EQ(received, bytes);
    // The result list that ends it makes the jumper on the hill the last one.
    ASSERT_NE(window->State().Last, nullptr);
    EXPECT_EQ(window->State().Last->Bip, lastBib);
  }
}

}  // namespace
}  // namespace kv::test
