/*
 * A dialog that takes the connection values by copy and gives them back through getters. Until
 * accept() has run, these return the values passed in.
 */
#pragma once
// The scoring server's address and port.
#include <QDialog>
#include <cstdint>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace kv::qt {

class IpAddressEdit;

class CTCPSettingsDlg final : public QDialog {
  Q_OBJECT

 public:
  // The same numbers appear in the controls' object names, such as ctl1009 for the port box.
  enum ControlId { kIdAddress = 1008, kIdPort = 1009, kIdReconnect = 1010 };

  CTCPSettingsDlg(uint32_t address, int32_t port, bool reconnect, QWidget* parent = nullptr);

  // The edited values; read them after the dialog ended with Accepted.
  uint32_t Address() const { return address_; }
  int32_t Port() const { return port_; }
  bool Reconnect() const { return reconnect_; }

  IpAddressEdit* AddressEdit() const { return addressEdit_; }
  QLineEdit* PortEdit() const { return portEdit_; }
  QCheckBox* ReconnectBox() const { return reconnectBox_; }
  QPushButton* OkButton() const { return okButton_; }
  QPushButton* CancelButton() const { return cancelButton_; }

  // Takes the values over from the controls, then closes; no input keeps the dialog open.
  void accept() override;

 private:
  uint32_t address_;
  int32_t port_;
  bool reconnect_;
  // Not owned through these pointers: the widgets are deleted with the dialog, their parent.
  IpAddressEdit* addressEdit_;
  QLineEdit* portEdit_;
  QCheckBox* reconnectBox_;
  QPushButton* okButton_;
  QPushButton* cancelButton_;
};

}  // namespace kv::qt
