#pragma once
// "Live Data": the port of the live-data server (0 = off) and whether other
// computers may connect.
#include <QDialog>

#include "ui/core/main_view.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kv::qt {

class CLiveDataDlg final : public QDialog {
  Q_OBJECT

 public:
  explicit CLiveDataDlg(const LiveDataSettings& settings, QWidget* parent = nullptr);

  // The edited values; read them after the dialog ended with Accepted.
  const LiveDataSettings& Settings() const { return settings_; }

  QLineEdit* PortEdit() const { return portEdit_; }
  QCheckBox* AllowOthersCheck() const { return allowOthers_; }
  QLabel* StatusLabel() const { return status_; }
  QPushButton* OkButton() const { return okButton_; }

  void accept() override;

 private:
  LiveDataSettings settings_;
  QLineEdit* portEdit_;
  QCheckBox* allowOthers_;
  QLabel* status_;
  QPushButton* okButton_;
};

}  // namespace kv::qt
