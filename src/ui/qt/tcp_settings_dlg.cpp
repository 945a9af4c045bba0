/*
 * Edits an address, a port and a reconnect switch. The constructor copies the given values into
 * members and from there into the controls, and accept() reads the controls back into the members.
 * Cancel skips that step, so the members then still hold what was passed in.
 */
#include "ui/qt/tcp_settings_dlg.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include "text/numbers.h"
#include "ui/qt/dialog_units.h"
#include "ui/qt/ip_address_edit.h"
#include "ui/qt/qt_text.h"

namespace kv::qt {

namespace {

// The port box keeps at most this many characters when it is read.
constexpr int kPortTextLimit = 31;

}  // namespace

CTCPSettingsDlg::CTCPSettingsDlg(uint32_t address, int32_t port, bool reconnect, QWidget* parent)
    : QDialog(parent), address_(address), port_(port), reconnect_(reconnect) {
  setWindowTitle(tr("TCP Settings"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  const DialogUnits du(font());

  auto* ipLabel = new QLabel(tr("IP:"), this);
  ipLabel->setAlignment(Qt::AlignRight | Qt::AlignTop);
  du.Place(ipLabel, 7, 10, 30, 8);

  addressEdit_ = new IpAddressEdit(this);
  addressEdit_->setObjectName(QStringLiteral("ctl1008"));
  du.Place(addressEdit_, 40, 7, 100, 15);
  ipLabel->setBuddy(addressEdit_);

  auto* portLabel = new QLabel(tr("Port:"), this);
  portLabel->setAlignment(Qt::AlignRight | Qt::AlignTop);
  du.Place(portLabel, 7, 29, 30, 8);

  portEdit_ = new QLineEdit(this);
  portEdit_->setObjectName(QStringLiteral("ctl1009"));
  // Limits typing and pasting to digits, with an empty box allowed. Text set from code is not
  // checked, so a negative port passed to the constructor would show with its sign.
  portEdit_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), portEdit_));
  du.Place(portEdit_, 40, 27, 40, 14);
  portLabel->setBuddy(portEdit_);

  reconnectBox_ = new QCheckBox(tr("Reconnect automatically"), this);
  reconnectBox_->setObjectName(QStringLiteral("ctl1010"));
  du.Place(reconnectBox_, 40, 46, 134, 10);
  reconnectBox_->setChecked(reconnect_);

  okButton_ = new QPushButton(tr("OK"), this);
  okButton_->setDefault(true);
  du.Place(okButton_, 70, 63, 50, 14);
  cancelButton_ = new QPushButton(tr("Cancel"), this);
  du.Place(cancelButton_, 124, 63, 50, 14);
  // Connecting to the virtual accept runs the override, so the values are read before the dialog
  // closes.
  connect(okButton_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);

  setFixedSize(du.X(181), du.Y(84));

  portEdit_->setText(QString::number(port_));
  addressEdit_->SetAddress(address_);
}

// Only the first 31 characters of the port reach ReadInt, so 40 digits are cut to 31 before they
// are read. The members are set before QDialog::accept(), so the getters are up to date when
// exec() returns.
void CTCPSettingsDlg::accept() {
  // No validation: an empty port gives 0, blank address fields give 0.
  port_ = ReadInt(std::u16string_view(ToU16(portEdit_->text().left(kPortTextLimit))));
  address_ = addressEdit_->Address();
  reconnect_ = reconnectBox_->isChecked();
  QDialog::accept();
}

}  // namespace kv::qt
