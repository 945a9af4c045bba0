/*
 * Shows the main dialog and ties it to the controller: window messages become controller calls,
 * and the controller answers through the view methods, which read or write the controls.
 * WM_INITDIALOG stores the window handle, prepares menu, icons and list, and then starts the
 * controller. From then on messages pass through HandleMessage and OnCommand until WM_DESTROY
 * releases what the window held. The view methods work on window_, so they need a living window.
 */
#include "ui/win32/kestrelview_dlg.h"

#include <commctrl.h>

#include <algorithm>
#include <utility>

#include "ui/win32/about_dlg.h"
#include "ui/win32/dialog_support.h"
#include "ui/win32/feed_window.h"
#include "ui/win32/hill_dlg.h"
#include "ui/win32/live_data_dlg.h"
#include "ui/win32/player_info.h"
#include "ui/win32/prompts.h"
#include "ui/win32/registry_profile.h"
#include "ui/win32/reopen_competition_dlg.h"
#include "ui/win32/resource.h"
#include "ui/win32/tcp_settings_dlg.h"
#include "ui/win32/win_text.h"

namespace kv::win32 {

namespace {

// The journal-off mark: dark red on amber.
constexpr COLORREF kJournalMarkText = RGB(0x9C, 0x00, 0x06);
constexpr COLORREF kJournalMarkBack = RGB(0xFF, 0xE0, 0x82);

// Loaded without LR_SHARED, the icon belongs to the caller, and ReleaseWindow has to destroy it.
// Null when loading fails.
HICON LoadIconSized(int id, int width, int height) {
  return static_cast<HICON>(LoadImageW(ResourceModule(), MAKEINTRESOURCEW(id), IMAGE_ICON, width, height, 0));
}

}  // namespace

CKestrelviewDlg::CKestrelviewDlg(const Services& services, std::u16string raceListPath)
    : services_(services), raceListPath_(std::move(raceListPath)), feed_(std::make_shared<FeedWindow>()) {
  // Cue and trace are dereferenced here, so both must be set by now. feed_ must exist too, as the
  // hand-over is made from it; it gets its window later, in OnInitDialog.
  controller_ = std::make_unique<KestrelviewController>(state_, settings_, *this, *services_.cue, *services_.trace,
                                                        FeedWindow::MakeHandOver(feed_));
}

CKestrelviewDlg::~CKestrelviewDlg() {
  // A receive thread still sending gets 0 from now on and ends; nothing here
  // waits for it.
  feed_->Detach();
  // DestroyWindow sends WM_DESTROY before it returns, so ReleaseWindow runs inside this call and
  // the controller must still exist. After a modal run window_ is already null.
  if (window_ != nullptr) DestroyWindow(window_);
  controller_.reset();
}

// The kv:: is needed: inside the class the bare name would find this member, which hides the free
// function.
void CKestrelviewDlg::LoadSettings(const RegistryProfile& profile) { kv::LoadSettings(profile, settings_); }

void CKestrelviewDlg::SaveSettings(const RegistryProfile& profile) const { kv::SaveSettings(settings_, profile); }

INT_PTR CKestrelviewDlg::DoModal() {
  // Set before the window exists, because the controller may call CloseWindow during
  // WM_INITDIALOG, and CloseWindow ends the dialog only if modal_ is set.
  modal_ = true;
  const INT_PTR result = DialogBoxParamW(ResourceModule(), MAKEINTRESOURCEW(IDD_KESTRELVIEW_DIALOG), nullptr,
                                         DialogProc, reinterpret_cast<LPARAM>(this));
  modal_ = false;
  return result;
}

bool CKestrelviewDlg::Create() {
  modal_ = false;
  CreateDialogParamW(ResourceModule(), MAKEINTRESOURCEW(IDD_KESTRELVIEW_DIALOG), nullptr, DialogProc,
                     reinterpret_cast<LPARAM>(this));
  // WM_INITDIALOG has been handled by the time CreateDialogParamW returns, so both members are
  // settled here. A CloseWindow during it sets closing_ but leaves the window in place, hence the
  // second test.
  return window_ != nullptr && !closing_;
}

INT_PTR CALLBACK CKestrelviewDlg::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  CKestrelviewDlg* self = DialogObject<CKestrelviewDlg>(window, message, lParam);
  if (self == nullptr) return FALSE;
  if (message == WM_INITDIALOG) {
    self->OnInitDialog(window);
    return TRUE;
  }
  // window_ is set by WM_INITDIALOG and cleared by WM_DESTROY. Messages outside that span, such as
  // the closing WM_NCDESTROY, stop here and do not reach the controller.
  if (self->window_ != window) return FALSE;
  return self->HandleMessage(message, wParam, lParam);
}

// A dialog procedure's return value mostly says just whether the message was handled. The result
// for the sender goes into DWLP_MSGRESULT, and TRUE makes the dialog manager pass it on.
INT_PTR CKestrelviewDlg::Reply(LRESULT result) {
  SetWindowLongPtrW(window_, DWLP_MSGRESULT, result);
  return TRUE;
}

void CKestrelviewDlg::OnInitDialog(HWND window) {
  // Comes first: Item, SetUpIndicator and the controller's calls back into the view all use
  // window_.
  window_ = window;
  feed_->Attach(window);

  // FALSE gives the window a copy of the system menu that may be changed. The three further items
  // hang on the About text: if that does not load, they are left out as well.
  if (HMENU systemMenu = GetSystemMenu(window, FALSE)) {
    const std::u16string about = LoadResourceString(IDS_ABOUTBOX);
    if (!about.empty()) {
      AppendMenuW(systemMenu, MF_SEPARATOR, 0, nullptr);
      AppendMenuW(systemMenu, MF_STRING, IDM_ABOUTBOX, ToWide(about).c_str());
      for (const auto& [id, text] : {std::pair{IDM_LIVE_DATA, IDS_LIVE_DATA}, std::pair{IDM_HILL, IDS_HILL},
                                     std::pair{IDM_REOPEN, IDS_REOPEN}}) {
        const std::u16string item = LoadResourceString(text);
        if (!item.empty()) AppendMenuW(systemMenu, MF_STRING, id, ToWide(item).c_str());
      }
    }
  }

  // The window goes on using both handles after WM_SETICON, so they are kept in members and
  // destroyed only with the window.
  bigIcon_ = LoadIconSized(IDR_MAINFRAME, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
  smallIcon_ = LoadIconSized(IDR_MAINFRAME, GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON));
  SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon_));
  SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_));

  SetUpIndicator();
  journalMarkBrush_ = CreateSolidBrush(kJournalMarkBack);

  const DWORD listStyles = LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | LVS_EX_DOUBLEBUFFER;
  // The first listStyles is the mask: these three styles are switched on and the list's other
  // extended styles stay as they are.
  SendDlgItemMessageW(window, IDC_STANDINGS, LVM_SETEXTENDEDLISTVIEWSTYLE, listStyles, listStyles);

  // Comes last, since the controller may fill the window or close it from here and should find the
  // controls prepared.
  controller_->InitWindow(raceListPath_);
}

void CKestrelviewDlg::SetUpIndicator() {
  // The square that the template's rectangle leaves, at the window's scale.
  // Taken from the dialog units, not from the control: an icon control may
  // come out of the template at a size of its own (0 x 0 under Wine).
  // Position and size convert each on their own, as the template's do.
  RECT units{KV_INDICATOR_X, KV_INDICATOR_Y, KV_INDICATOR_WIDTH, KV_INDICATOR_HEIGHT};
  // Right and bottom hold a width and a height, not edges, which works because each field is
  // scaled on its own. With base units of 8 by 16 pixels, a width of 10 becomes 10 * 8 / 4 = 20
  // and a height of 9 becomes 9 * 16 / 8 = 18.
  MapDialogRect(window_, &units);
  // The shorter side counts: 20 by 18 pixels give 18. The floor of 1 matters because LoadImageW
  // takes a size of 0 as the resource's own size.
  const int side = std::max(1, static_cast<int>(std::min(units.right, units.bottom)));
  indicatorIcon_ = LoadIconSized(IDI_INDICATOR, side, side);
  const HWND control = Item(IDC_INDICATOR);
  if (indicatorIcon_ != nullptr) SendMessageW(control, STM_SETICON, reinterpret_cast<WPARAM>(indicatorIcon_), 0);
  // Setting the icon may resize the control again: the size comes last.
  SetWindowPos(control, nullptr, units.left, units.top, side, side, SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CKestrelviewDlg::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SYSCOMMAND:
      // Windows uses the low four bits of a system command itself, so they are masked off: 0x0013
      // compares as 0x0010. An id added to this menu must have those bits clear, or it will never
      // match.
      if ((wParam & 0xFFF0) == IDM_ABOUTBOX) {
        ShowAboutBox(window_);
        return TRUE;
      }
      if ((wParam & 0xFFF0) == IDM_LIVE_DATA) {
        controller_->OnLiveData();
        return TRUE;
      }
      if ((wParam & 0xFFF0) == IDM_HILL) {
        controller_->OnHill();
        return TRUE;
      }
      if ((wParam & 0xFFF0) == IDM_REOPEN) {
        controller_->OnReopenCompetition();
        return TRUE;
      }
      // Moving, sizing and closing stay with the system. Closing comes back as IDCANCEL, which
      // OnCommand swallows.
      return FALSE;
    case WM_QUERYDRAGICON:
      // This message and WM_CTLCOLORSTATIC are exceptions to Reply: the dialog manager takes their
      // result straight from the return value.
      return reinterpret_cast<INT_PTR>(bigIcon_);
    case WM_HELP:
      // There is no help: F1 does nothing.
      return TRUE;
    case WM_TIMER:
      controller_->OnTimer(static_cast<int>(wParam));
      return TRUE;
    case WM_CTLCOLORSTATIC:
      // Every static control asks for its colours here, and lParam tells which one. The brush
      // fills the control and SetBkColor the ground behind the letters, so both need the same
      // colour. The brush stays ours; without it the mark falls back to the default colours.
      if (reinterpret_cast<HWND>(lParam) == Item(IDC_JOURNAL_MARK) && journalMarkBrush_ != nullptr) {
        const auto dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, kJournalMarkText);
        SetBkColor(dc, kJournalMarkBack);
        return reinterpret_cast<INT_PTR>(journalMarkBrush_);
      }
      return FALSE;
    case WM_COMMAND:
      return OnCommand(LOWORD(wParam), HIWORD(wParam)) ? TRUE : FALSE;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header->idFrom == IDC_STANDINGS && header->code == NM_DBLCLK) {
        // iItem is -1 when the double click hits no row, and it is passed on like that.
        controller_->OnStandingsDoubleClick(reinterpret_cast<const NMITEMACTIVATE*>(lParam)->iItem);
        return Reply(0);
      }
      return FALSE;
    }
    case WM_FEED_DATA: {
      // For a null block the controller is not asked and the sender gets 0, the same answer as
      // after Detach.
      const FeedBlock* block = feed_->Accept(lParam);
      return Reply(block != nullptr ? controller_->OnFeedData(*block) : 0);
    }
    case WM_DESTROY:
      // Must happen now, while the handle is still valid for KillTimer.
      ReleaseWindow();
      return FALSE;
    default:
      return FALSE;
  }
}

// Returns whether the command was handled. The race box reports with CBN_SELCHANGE and the buttons
// with BN_CLICKED, so the box is dealt with before the test for clicks; its other notifications
// return false.
bool CKestrelviewDlg::OnCommand(int id, int code) {
  KestrelviewController& c = *controller_;
  switch (id) {
    case IDOK:
    case IDCANCEL:
      // Enter, Escape, the caption's close button and the Close item leave
      // the window open: only "Exit" ends it.
      return true;
    case IDC_RACE:
      if (code != CBN_SELCHANGE) return false;
      c.OnRaceSelectionChanged();
      return true;
    default:
      break;
  }
  if (code != BN_CLICKED) return false;
  switch (id) {
    case IDC_EXIT: c.OnExit(); return true;
    case IDC_IMPORT: c.OnImport(); return true;
    case IDC_SAVE_PROJECT: c.OnSaveProject(); return true;
    case IDC_LOAD_PROJECT: c.OnLoadProject(); return true;
    case IDC_TCP_SETTINGS: c.OnTcpSettings(); return true;
    case IDC_WATCH: c.OnWatchClicked(); return true;
    case IDC_RUN2: c.OnRun2Clicked(); return true;
    case IDC_RESULT_DIR: c.OnResultDir(); return true;
    case IDC_SAVE_RESULT: c.OnSaveResult(); return true;
    case IDC_SAVE_START: c.OnSaveStart(); return true;
    case IDC_SAVE_AS_LAST: c.OnSaveAsLast(); return true;
    default: return false;
  }
}

void CKestrelviewDlg::ReleaseWindow() {
  // Detached before anything is released, so that the feed no longer has this window as its
  // target.
  feed_->Detach();
  // KillTimer on a timer that is not running merely fails, so nothing records which ones are
  // active. A new window timer belongs in this list too.
  for (int id : {kStatusTimer, kSpeedRepeatTimer, kDistanceRepeatTimer, kLastTimer, kCurrentRetryTimer,
                 kReconnectTimer}) {
    KillTimer(window_, id);
  }
  // Cleared only after the timers, which need the handle. From here on DialogProc passes nothing
  // more to HandleMessage.
  window_ = nullptr;
  // Going through pointers lets the loop null the members themselves, so no icon is destroyed
  // twice.
  for (HICON* icon : {&bigIcon_, &smallIcon_, &indicatorIcon_}) {
    if (*icon != nullptr) DestroyIcon(*icon);
    *icon = nullptr;
  }
  if (journalMarkBrush_ != nullptr) DeleteObject(journalMarkBrush_);
  journalMarkBrush_ = nullptr;
}

void CKestrelviewDlg::CloseWindow() {
  closing_ = true;
  // EndDialog only marks the dialog as finished; the window is destroyed after the current message
  // handler returns, so code still running in the controller keeps a valid window_. A window made
  // by Create just gets the flag.
  if (modal_ && window_ != nullptr) EndDialog(window_, IDOK);
}

// --- WindowServices ---

int CKestrelviewDlg::SelectedRaceItem() const {
  // Gives CB_ERR, which is -1, while no race is selected.
  return static_cast<int>(SendDlgItemMessageW(window_, IDC_RACE, CB_GETCURSEL, 0, 0));
}

bool CKestrelviewDlg::IsRun2Checked() const { return IsDlgButtonChecked(window_, IDC_RUN2) == BST_CHECKED; }

void CKestrelviewDlg::AddRaceItem(std::u16string_view text) {
  // The converted text is a temporary that lives until the end of this statement, long enough for
  // a sent message but not for a posted one.
  SendDlgItemMessageW(window_, IDC_RACE, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(ToWide(text).c_str()));
}

// SW_SHOWNA shows the control without activating it.
void CKestrelviewDlg::ShowLastIndicator(bool show) { ShowWindow(Item(IDC_INDICATOR), show ? SW_SHOWNA : SW_HIDE); }

// Without a callback the ticks arrive as WM_TIMER with the id in wParam, and HandleMessage passes
// them to OnTimer.
void CKestrelviewDlg::StartWindowTimer(int id, int milliseconds) {
  // Setting a running timer again restarts its period.
  SetTimer(window_, static_cast<UINT_PTR>(id), static_cast<UINT>(milliseconds), nullptr);
}

// KillTimer does not remove a WM_TIMER already in the queue, so OnTimer may still see one late
// tick.
void CKestrelviewDlg::StopWindowTimer(int id) { KillTimer(window_, static_cast<UINT_PTR>(id)); }

// TRUE writes the number as signed, so -1 survives the cast to UINT instead of showing as
// 4294967295.
void CKestrelviewDlg::SetPageCount(int count) { SetDlgItemInt(window_, IDC_PAGE_COUNT, static_cast<UINT>(count), TRUE); }

bool CKestrelviewDlg::IsWatchChecked() const { return IsDlgButtonChecked(window_, IDC_WATCH) == BST_CHECKED; }

// Setting the check by program sends no BN_CLICKED, so OnWatchClicked does not run. The same holds
// for SetRun2Checked and OnRun2Clicked.
void CKestrelviewDlg::SetWatchCheck(bool checked) {
  CheckDlgButton(window_, IDC_WATCH, checked ? BST_CHECKED : BST_UNCHECKED);
}

void CKestrelviewDlg::ShowMessage(std::u16string_view text, std::u16string_view caption, MessageIcon icon) {
  // The request gets its own copies of the texts and does not depend on what the views point to.
  services_.messages->Show(window_, MessageRequest{std::u16string(text), std::u16string(caption), icon});
}

void CKestrelviewDlg::ShowNotice(std::u16string_view text, std::u16string_view caption, MessageIcon icon) {
  services_.messages->ShowNotice(window_, MessageRequest{std::u16string(text), std::u16string(caption), icon});
}

void CKestrelviewDlg::CloseNotice() { services_.messages->CloseNotice(); }

bool CKestrelviewDlg::AskYesNo(std::u16string_view text, std::u16string_view caption) {
  return services_.messages->Ask(
      window_, MessageRequest{std::u16string(text), std::u16string(caption), MessageIcon::None, true});
}

// --- MainView ---

void CKestrelviewDlg::SetStatusText(std::u16string_view text) { SetItemText(window_, IDC_STATUS, text); }

void CKestrelviewDlg::SetCurrentPlayerText(std::u16string_view text) {
  SetItemText(window_, IDC_CURRENT_PLAYER, text);
}

void CKestrelviewDlg::SetTitlerText(std::u16string_view text) { SetItemText(window_, IDC_TITLER_STATE, text); }

void CKestrelviewDlg::SetJournalMark(std::u16string_view text) {
  // Text and visibility change together: an empty text hides the mark, any other shows it.
  SetItemText(window_, IDC_JOURNAL_MARK, text);
  ShowWindow(Item(IDC_JOURNAL_MARK), text.empty() ? SW_HIDE : SW_SHOWNA);
}

void CKestrelviewDlg::SelectRaceItem(int index) {
  // CB_SETCURSEL sends no CBN_SELCHANGE, so this does not run OnRaceSelectionChanged. An index of
  // -1 clears the selection.
  SendDlgItemMessageW(window_, IDC_RACE, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void CKestrelviewDlg::SetRun2Checked(bool checked) {
  CheckDlgButton(window_, IDC_RUN2, checked ? BST_CHECKED : BST_UNCHECKED);
}

int CKestrelviewDlg::StandingsClientWidth() const {
  // A start list is longer than the list is high: leave room for the
  // vertical scroll bar so that the columns never need a horizontal one.
  RECT client{};
  GetClientRect(Item(IDC_STANDINGS), &client);
  // A client width of 600 pixels and a scroll bar of 17 leave 583 for the columns.
  return static_cast<int>(client.right - client.left) - GetSystemMetrics(SM_CXVSCROLL);
}

void CKestrelviewDlg::SetStandingsColumns(const std::vector<StandingsColumn>& columns) {
  const HWND list = Item(IDC_STANDINGS);
  // Deletes the first column until the call fails because none is left; the work is in the
  // condition.
  while (ListView_DeleteColumn(list, 0)) {
  }
  // The first column of a list view is always left-aligned; a placeholder
  // column in its place, removed afterwards, lets "#" be centred.
  LVCOLUMNW placeholder{};
  placeholder.mask = LVCF_WIDTH;
  placeholder.cx = 0;
  SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&placeholder));
  for (size_t i = 0; i < columns.size(); ++i) {
    // pszText wants a writable buffer, so the heading is a local copy that outlives the message.
    std::wstring heading = ToWide(columns[i].Heading);
    LVCOLUMNW column{};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    column.fmt = columns[i].Align == ColumnAlign::Center ? LVCFMT_CENTER : LVCFMT_LEFT;
    column.cx = columns[i].Width;
    column.pszText = heading.data();
    column.iSubItem = static_cast<int>(i);
    // Inserted one place to the right, behind the placeholder, while iSubItem already holds the
    // final index. Three columns go in at 1, 2 and 3 and stand at 0, 1 and 2 once the placeholder
    // is gone.
    SendMessageW(list, LVM_INSERTCOLUMNW, i + 1, reinterpret_cast<LPARAM>(&column));
  }
  ListView_DeleteColumn(list, 0);
}

void CKestrelviewDlg::SetStandingsRows(std::vector<StandingsRow> rows) {
  // Rebuilt from scratch with no row selected; the operator's scroll
  // position survives the refresh.
  const HWND list = Item(IDC_STANDINGS);
  // Has to be read before the rows are deleted, which loses the scroll position.
  const int top = ListView_GetTopIndex(list);
  // Stops the list from painting each step. Any way out of this method must pass the matching TRUE
  // below, or the list stays frozen.
  SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  ListView_DeleteAllItems(list);
  ListView_SetItemCount(list, static_cast<int>(rows.size()));
  // Column 0 comes first in each row, since a list view item must exist before its subitems can be
  // set.
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t c = 0; c < kStandingsColumnCount; ++c) {
      SetListCell(list, static_cast<int>(r), static_cast<int>(c), FormatStandingsCell(rows[r], c));
    }
  }
  if (top > 0 && !rows.empty()) {
    RECT first{};
    if (ListView_GetItemRect(list, 0, &first, LVIR_BOUNDS)) {
      // A report list scrolls by pixels, not rows: a top row of 5 at a height of 18 means 90,
      // counted from the top where the rebuilt list stands.
      ListView_Scroll(list, 0, top * (first.bottom - first.top));
    }
  }
  SendMessageW(list, WM_SETREDRAW, TRUE, 0);
  // Switching redraw on again does not repaint what changed meanwhile, so the whole list is
  // invalidated.
  InvalidateRect(list, nullptr, TRUE);
}

std::u16string CKestrelviewDlg::StandingsCellText(int row, int column) const {
  const HWND list = Item(IDC_STANDINGS);
  if (row < 0 || row >= ListView_GetItemCount(list)) return {};
  // The message cuts a long text without saying so, hence the doubling buffer. With 64 places a
  // length of 62 is accepted, while 63 may be a cut text and is read again with 128. At 65536 the
  // loop takes what it has, so it always ends.
  for (size_t capacity = 64;; capacity *= 2) {
    std::wstring text(capacity, L'\0');
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = text.data();
    item.cchTextMax = static_cast<int>(capacity);
    const LRESULT length = SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    if (length < 0) return {};
    // A text that filled the buffer may have been cut.
    if (static_cast<size_t>(length) + 1 < capacity || capacity >= 65536) {
      text.resize(static_cast<size_t>(length));
      return ToU16(text);
    }
  }
}

// The dialog writes edited itself before it ends, and Cancel leaves it untouched. Its select
// button also ends with IDOK, so SelectAsCurrent has to tell the two apart.
PlayerInfoResult CKestrelviewDlg::RunPlayerInfo(const PlayerRecord& shown, PlayerRecord& edited) {
  CPlayerInfo dialog(shown, edited, window_);
  if (dialog.DoModal() != IDOK) return PlayerInfoResult::Cancel;
  return dialog.SelectAsCurrent() ? PlayerInfoResult::SelectAsCurrent : PlayerInfoResult::Ok;
}

bool CKestrelviewDlg::RunTcpSettings(uint32_t& ip, int32_t& port, bool& reconnect) {
  CTCPSettingsDlg dialog(window_, ip, port, reconnect);
  // The parameters are both input and output: any result but IDOK leaves the caller's values
  // unchanged.
  if (dialog.DoModal() != IDOK) return false;
  ip = dialog.Address();
  port = dialog.Port();
  reconnect = dialog.Reconnect();
  return true;
}

bool CKestrelviewDlg::RunLiveDataSettings(LiveDataSettings& settings) {
  CLiveDataDlg dialog(window_, settings);
  if (dialog.DoModal() != IDOK) return false;
  settings = dialog.Settings();
  return true;
}

std::optional<size_t> CKestrelviewDlg::RunReopenCompetition(const std::vector<KeptCompetitionRow>& rows) {
  CReopenCompetitionDlg dialog(window_, rows);
  if (dialog.DoModal() != IDOK) return std::nullopt;
  return dialog.Picked();
}

bool CKestrelviewDlg::RunHillSettings(HillDialogValues& values) {
  CHillDlg dialog(window_, values);
  if (dialog.DoModal() != IDOK) return false;
  // CHillDlg ends with IDOK only after ReadHillDialog has accepted the texts, so nothing unchecked
  // is copied back.
  values = dialog.Values();
  return true;
}

std::optional<std::u16string> CKestrelviewDlg::RunFileDialog(const FileDialogRequest& request) {
  return services_.files->Run(window_, request);
}

}  // namespace kv::win32
