#include "ui/win32/player_info.h"

#include <commctrl.h>

#include <utility>

#include "text/numbers.h"
#include "ui/win32/dialog_support.h"
#include "ui/win32/resource.h"

namespace kv::win32 {

namespace {

void SetNumber(HWND window, int id, int32_t value) { SetDlgItemInt(window, id, static_cast<UINT>(value), TRUE); }

// The leading signed whole number of the box, as on every platform: "123.4"
// reads 123; an empty box, or one without a leading number, reads 0.
int32_t ReadNumber(HWND window, int id) { return ReadInt(std::u16string_view(ItemText(window, id))); }

// Number boxes take digits and a minus sign, so that a stored negative value
// stays editable (the system's digits-only style refuses the sign).
LRESULT CALLBACK SignedNumberBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
  if (message == WM_CHAR) {
    const auto c = static_cast<wchar_t>(wParam);
    const bool allowed = c < L' ' || (c >= L'0' && c <= L'9') || c == L'-';
    if (!allowed) {
      MessageBeep(MB_OK);
      return 0;
    }
  }
  if (message == WM_NCDESTROY) RemoveWindowSubclass(box, SignedNumberBoxProc, 0);
  return DefSubclassProc(box, message, wParam, lParam);
}

}  // namespace

CPlayerInfo::CPlayerInfo(const PlayerRecord& shown, PlayerRecord& edited, HWND parent)
    : shown_(shown), edited_(edited), parent_(parent) {}

INT_PTR CPlayerInfo::DoModal() {
  selectAsCurrent_ = false;
  return DialogBoxParamW(ResourceModule(), MAKEINTRESOURCEW(IDD_PLAYER_INFO), parent_, DialogProc,
                         reinterpret_cast<LPARAM>(this));
}

void CPlayerInfo::Fill(HWND window) const {
  SetNumber(window, IDC_PI_BIP, shown_.Bip);
  SetItemText(window, IDC_PI_NAME, shown_.Name);
  SetItemText(window, IDC_PI_REGION, shown_.Region);
  SetItemText(window, IDC_PI_FLAG, shown_.Flag);
  SetNumber(window, IDC_PI_POS, shown_.Pos);
  SetItemText(window, IDC_PI_TCP_NAME, shown_.TcpName);
  for (int run = 0; run < 2; ++run) {
    SetItemText(window, IDC_PI_SPEED1 + run, shown_.Speed[run]);
    SetItemText(window, IDC_PI_DISTANCE1 + run, shown_.Distance[run]);
  }
  for (int judge = 0; judge < 5; ++judge) {
    for (int run = 0; run < 2; ++run) {
      SetItemText(window, IDC_PI_REFEREE1_RUN1 + 2 * judge + run, shown_.Referee[run][judge]);
    }
  }
  SetNumber(window, IDC_PI_RANK1, shown_.Rank[0]);
  SetNumber(window, IDC_PI_RANK2, shown_.Rank[1]);
  // Tenths as stored: 1234 for 123.4 points.
  SetNumber(window, IDC_PI_SCORE1, shown_.Points[0]);
  SetNumber(window, IDC_PI_SCORE2, shown_.Points[1]);
}

void CPlayerInfo::ReadBack(HWND window) {
  // Every shown field goes back as typed; Woman, Race and Wind are not shown
  // and keep their values. The copy is taken now: the feed may have changed
  // the record while the dialog was open.
  PlayerRecord record = shown_;
  record.Bip = ReadNumber(window, IDC_PI_BIP);
  record.Name = ItemText(window, IDC_PI_NAME);
  record.Region = ItemText(window, IDC_PI_REGION);
  record.Flag = ItemText(window, IDC_PI_FLAG);
  record.Pos = ReadNumber(window, IDC_PI_POS);
  record.TcpName = ItemText(window, IDC_PI_TCP_NAME);
  for (int run = 0; run < 2; ++run) {
    record.Speed[run] = ItemText(window, IDC_PI_SPEED1 + run);
    record.Distance[run] = ItemText(window, IDC_PI_DISTANCE1 + run);
  }
  for (int judge = 0; judge < 5; ++judge) {
    for (int run = 0; run < 2; ++run) {
      record.Referee[run][judge] = ItemText(window, IDC_PI_REFEREE1_RUN1 + 2 * judge + run);
    }
  }
  record.Rank[0] = ReadNumber(window, IDC_PI_RANK1);
  record.Rank[1] = ReadNumber(window, IDC_PI_RANK2);
  record.Points[0] = ReadNumber(window, IDC_PI_SCORE1);
  record.Points[1] = ReadNumber(window, IDC_PI_SCORE2);
  edited_ = std::move(record);
}

INT_PTR CALLBACK CPlayerInfo::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  CPlayerInfo* self = DialogObject<CPlayerInfo>(window, message, lParam);
  if (self == nullptr) return FALSE;
  switch (message) {
    case WM_INITDIALOG:
      for (int id : {IDC_PI_BIP, IDC_PI_POS, IDC_PI_RANK1, IDC_PI_RANK2}) {
        SetWindowSubclass(GetDlgItem(window, id), SignedNumberBoxProc, 0, 0);
      }
      self->Fill(window);
      return TRUE;
    case WM_COMMAND:
      // Enter answers the focused button, OK otherwise: Enter on a focused
      // Cancel keeps the record.
      switch (LOWORD(wParam)) {
        case IDC_PI_SELECT_AS_CURRENT:
          if (HIWORD(wParam) != BN_CLICKED) break;
          self->selectAsCurrent_ = true;
          self->ReadBack(window);
          EndDialog(window, IDOK);
          return TRUE;
        case IDOK:
          self->ReadBack(window);
          EndDialog(window, IDOK);
          return TRUE;
        case IDCANCEL:
          EndDialog(window, IDCANCEL);
          return TRUE;
        default:
          break;
      }
      break;
    default:
      break;
  }
  return FALSE;
}

}  // namespace kv::win32
