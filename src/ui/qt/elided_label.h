#pragma once
// A one-line label that shows a text too long for it cut with "…" at its
// end, the whole text in its tooltip; the cut follows the label's width.
// Set the text once the label has its place: a hidden label hears of a
// new size only when it is shown.
#include <QLabel>
#include <QString>

namespace kv::qt {

class ElidedLabel final : public QLabel {
  Q_OBJECT

 public:
  explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);

  // The whole text; text() is what is shown of it.
  void SetFullText(const QString& text);
  const QString& FullText() const { return full_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void Elide();

  QString full_;
};

}  // namespace kv::qt
