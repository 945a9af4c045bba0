#pragma once
#include <QDialog>

namespace kv::qt {

// "About Kestrelview": the application icon, the version, OK.
class CAboutDlg final : public QDialog {
  Q_OBJECT

 public:
  explicit CAboutDlg(QWidget* parent = nullptr);
};

}  // namespace kv::qt
