#include "ui/win32/live_data_dlg.h"

#include <optional>
#include <string>

#include "ui/win32/dialog_support.h"
#include "ui/win32/resource.h"

namespace kv::win32 {

namespace {

constexpr int32_t kHighestPort = 65535;

// Digits only (the box takes no other keys, but a paste can bring them);
// empty is 0, off.
std::optional<int32_t> ParsePort(std::u16string_view text) {
  int32_t value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    value = value * 10 + (c - u'0');
    if (value > kHighestPort) return std::nullopt;
  }
  return value;
}

}  // namespace

CLiveDataDlg::CLiveDataDlg(HWND parent, const LiveDataSettings& settings) : parent_(parent), settings_(settings) {}

INT_PTR CLiveDataDlg::DoModal() {
  return DialogBoxParamW(ResourceModule(), MAKEINTRESOURCEW(IDD_LIVE_DATA), parent_, OkCancelDialogProc<CLiveDataDlg>,
                         reinterpret_cast<LPARAM>(this));
}

void CLiveDataDlg::OnInitDialog(HWND window) const {
  SendDlgItemMessageW(window, IDC_LIVE_PORT, EM_LIMITTEXT, 5, 0);
  SetDlgItemInt(window, IDC_LIVE_PORT, static_cast<UINT>(settings_.Port), FALSE);
  CheckDlgButton(window, IDC_LIVE_ALLOW_OTHERS, settings_.AllowOthers ? BST_CHECKED : BST_UNCHECKED);
  SetItemText(window, IDC_LIVE_STATUS, settings_.Status);
}

bool CLiveDataDlg::OnOK(HWND window) {
  const std::optional<int32_t> port = ParsePort(ItemText(window, IDC_LIVE_PORT));
  if (!port) {
    // The operator corrects it in place, as a port the box could not hold.
    MessageBeep(MB_ICONWARNING);
    const HWND box = GetDlgItem(window, IDC_LIVE_PORT);
    SendMessageW(window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(box), TRUE);
    SendMessageW(box, EM_SETSEL, 0, -1);
    return false;
  }
  settings_.Port = *port;
  settings_.AllowOthers = IsDlgButtonChecked(window, IDC_LIVE_ALLOW_OTHERS) == BST_CHECKED;
  return true;
}

}  // namespace kv::win32
