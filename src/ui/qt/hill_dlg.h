#pragma once
// "Hill...": the K-point of the selected race and, if wanted, points per
// metre other than the table's. A text that is no hill is said under the
// boxes, and the dialog stays open.
#include <QDialog>

#include "ui/core/hill_dialog.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace kv::qt {

class CHillDlg final : public QDialog {
  Q_OBJECT

 public:
  explicit CHillDlg(const HillDialogValues& values, QWidget* parent = nullptr);

  // The edited values; read them after the dialog ended with Accepted.
  const HillDialogValues& Values() const { return values_; }

  QLineEdit* KPointEdit() const { return kPointEdit_; }
  QLineEdit* MetrePointsEdit() const { return metrePointsEdit_; }
  QLabel* NoteLabel() const { return note_; }
  QPushButton* OkButton() const { return okButton_; }

  void accept() override;

 private:
  void ShowTableNote();

  HillDialogValues values_;
  QLineEdit* kPointEdit_;
  QLineEdit* metrePointsEdit_;
  QLabel* note_;
  QPushButton* okButton_;
};

}  // namespace kv::qt
