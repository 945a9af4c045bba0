/*
 * Edits a copy of the values handed in and keeps it only when ReadHillDialog takes it. One label
 * under the boxes serves both the note on the K-point, redone at each change of that box, and the
 * error that keeps the dialog open. Cancel leaves the values as they came.
 */
#include "ui/qt/hill_dlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "ui/qt/dialog_units.h"
#include "ui/qt/qt_text.h"

namespace kv::qt {

CHillDlg::CHillDlg(const HillDialogValues& values, QWidget* parent) : QDialog(parent), values_(values) {
  setWindowTitle(tr("Hill"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  const DialogUnits du(font());

  auto* race = new QLabel(tr("Race: %1").arg(ToQString(values_.RaceName)), this);
  du.Place(race, 7, 7, 200, 10);

  auto* kLabel = new QLabel(tr("&K-point:"), this);
  kLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  du.Place(kLabel, 7, 24, 66, 10);
  kPointEdit_ = new QLineEdit(this);
  kPointEdit_->setMaxLength(3);
  du.Place(kPointEdit_, 76, 22, 34, 14);
  kLabel->setBuddy(kPointEdit_);
  auto* metres = new QLabel(tr("m (empty: none)"), this);
  du.Place(metres, 114, 24, 93, 10);

  auto* perMetreLabel = new QLabel(tr("&Points per metre:"), this);
  perMetreLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  du.Place(perMetreLabel, 7, 42, 66, 10);
  metrePointsEdit_ = new QLineEdit(this);
  metrePointsEdit_->setMaxLength(4);
  du.Place(metrePointsEdit_, 76, 40, 34, 14);
  perMetreLabel->setBuddy(metrePointsEdit_);
  auto* table = new QLabel(tr("(empty: by the table)"), this);
  du.Place(table, 114, 42, 93, 10);

  note_ = new QLabel(this);
  note_->setWordWrap(true);
  du.Place(note_, 7, 60, 200, 20);

  okButton_ = new QPushButton(tr("OK"), this);
  okButton_->setDefault(true);
  du.Place(okButton_, 103, 86, 50, 14);
  auto* cancel = new QPushButton(tr("Cancel"), this);
  du.Place(cancel, 157, 86, 50, 14);
  connect(okButton_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(kPointEdit_, &QLineEdit::textChanged, this, &CHillDlg::ShowTableNote);

  setFixedSize(du.X(214), du.Y(107));

  kPointEdit_->setText(ToQString(values_.KPoint));
  metrePointsEdit_->setText(ToQString(values_.MetrePoints));
  // Setting an empty text in an empty box signals no change, so the note for a missing K-point
  // needs this call of its own.
  ShowTableNote();
}

void CHillDlg::ShowTableNote() {
  // Takes off the red of a refused OK. The box for points per metre is not connected here, so an
  // error stays while that one is edited.
  note_->setStyleSheet(QString());
  note_->setText(ToQString(HillTableNote(ToU16(kPointEdit_->text()))));
}

void CHillDlg::accept() {
  // A refused text touches only this copy; values_ keeps what it held.
  HillDialogValues edited = values_;
  edited.KPoint = ToU16(kPointEdit_->text());
  edited.MetrePoints = ToU16(metrePointsEdit_->text());
  HillSetting hill;
  std::u16string error;
  if (!ReadHillDialog(edited, hill, error)) {
    note_->setStyleSheet(QStringLiteral("color: #b00000;"));
    note_->setText(ToQString(error));
    return;
  }
  // Stored before the base call, which signals acceptance, so that a listener already reads the
  // new values.
  values_ = std::move(edited);
  QDialog::accept();
}

}  // namespace kv::qt
