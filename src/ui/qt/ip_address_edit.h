#pragma once
// An IPv4 address box: four fields of 0 to 255 separated by dots, drawn as
// one edit box. A blank field reads as 0.
#include <QFrame>
#include <array>
#include <cstdint>

class QLineEdit;

namespace kv::qt {

class IpAddressEdit final : public QFrame {
  Q_OBJECT

 public:
  explicit IpAddressEdit(QWidget* parent = nullptr);

  // Host byte order: the first field is the high byte.
  uint32_t Address() const;
  void SetAddress(uint32_t address);

  QLineEdit* Field(int index) const { return fields_[static_cast<size_t>(index)]; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  int IndexOf(const QObject* field) const;
  void FocusField(int index, bool atStart);
  void OnEdited(int index);

  std::array<QLineEdit*, 4> fields_{};
  std::array<QWidget*, 3> dots_{};
};

}  // namespace kv::qt
