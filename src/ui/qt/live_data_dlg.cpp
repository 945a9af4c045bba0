/*
 * Edits a copy of the live-data settings in a small modal dialog. The constructor builds the
 * controls and then fills them from the copy, accept() reads them back into it, and the caller
 * fetches the result through Settings(). Cancel goes through reject() instead, so the copy keeps
 * the values it came with.
 */
#include "ui/qt/live_data_dlg.h"

#include <QCheckBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "ui/qt/dialog_units.h"
#include "ui/qt/qt_text.h"

namespace kv::qt {

CLiveDataDlg::CLiveDataDlg(const LiveDataSettings& settings, QWidget* parent)
    : QDialog(parent), settings_(settings) {
  setWindowTitle(tr("Live Data"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  const DialogUnits du(font());

  auto* portLabel = new QLabel(tr("Port:"), this);
  portLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  du.Place(portLabel, 7, 9, 30, 10);

  portEdit_ = new QLineEdit(this);
  portEdit_->setValidator(new QIntValidator(0, 65535, portEdit_));
  du.Place(portEdit_, 40, 7, 40, 14);
  portLabel->setBuddy(portEdit_);

  auto* hint = new QLabel(tr("0 = off"), this);
  du.Place(hint, 86, 9, 90, 10);

  allowOthers_ = new QCheckBox(tr("Allow other computers"), this);
  du.Place(allowOthers_, 40, 26, 140, 10);

  // Taken from the settings once, here; nothing in this class refreshes it while the dialog is
  // open.
  status_ = new QLabel(ToQString(settings_.Status), this);
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  du.Place(status_, 7, 42, 180, 10);

  okButton_ = new QPushButton(tr("OK"), this);
  okButton_->setDefault(true);
  du.Place(okButton_, 83, 58, 50, 14);
  auto* cancel = new QPushButton(tr("Cancel"), this);
  du.Place(cancel, 137, 58, 50, 14);
  // accept() is virtual, so this connection reaches the override below, which stores the values
  // before the dialog closes.
  connect(okButton_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  setFixedSize(du.X(194), du.Y(79));

  portEdit_->setText(QString::number(settings_.Port));
  allowOthers_->setChecked(settings_.AllowOthers);
}

void CLiveDataDlg::accept() {
  // The validator keeps the text within 0..65535; an empty box is off.
  settings_.Port = portEdit_->text().toInt();
  settings_.AllowOthers = allowOthers_->isChecked();
  QDialog::accept();
}

}  // namespace kv::qt
