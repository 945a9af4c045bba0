#include "ui/win32/tcp_settings_dlg.h"

#include <commctrl.h>

#include "text/numbers.h"
#include "ui/win32/dialog_support.h"
#include "ui/win32/resource.h"

namespace kv::win32 {

namespace {

// The port box is read as at most this many characters.
constexpr size_t kPortTextLimit = 31;

}  // namespace

CTCPSettingsDlg::CTCPSettingsDlg(HWND parent, uint32_t address, int32_t port, bool reconnect)
    : parent_(parent), address_(address), port_(port), reconnect_(reconnect) {}

INT_PTR CTCPSettingsDlg::DoModal() {
  return DialogBoxParamW(ResourceModule(), MAKEINTRESOURCEW(IDD_TCP_SETTINGS), parent_, OkCancelDialogProc<CTCPSettingsDlg>,
                         reinterpret_cast<LPARAM>(this));
}

void CTCPSettingsDlg::OnInitDialog(HWND window) const {
  SetDlgItemInt(window, IDC_PORT, static_cast<UINT>(port_), TRUE);
  // Host byte order: the first field is the high byte.
  SendDlgItemMessageW(window, IDC_IP_ADDRESS, IPM_SETADDRESS, 0, static_cast<LPARAM>(address_));
  CheckDlgButton(window, IDC_RECONNECT, reconnect_ ? BST_CHECKED : BST_UNCHECKED);
}

bool CTCPSettingsDlg::OnOK(HWND window) {
  // No validation: an empty port gives 0, blank address fields give 0.
  port_ = ReadInt(std::u16string_view(ItemText(window, IDC_PORT)).substr(0, kPortTextLimit));
  DWORD address = 0;
  SendDlgItemMessageW(window, IDC_IP_ADDRESS, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&address));
  address_ = address;
  reconnect_ = IsDlgButtonChecked(window, IDC_RECONNECT) == BST_CHECKED;
  return true;
}

}  // namespace kv::win32
