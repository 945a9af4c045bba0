#pragma once
// Dialog layouts are given in dialog units, so that they scale with the
// dialog's font: a horizontal unit is a quarter of the font's average
// character width, a vertical unit an eighth of its height.
#include <QFont>
#include <QRect>

class QWidget;

namespace kv::qt {

class DialogUnits {
 public:
  explicit DialogUnits(const QFont& font);

  int X(int units) const;
  int Y(int units) const;
  QRect Rect(int x, int y, int width, int height) const;
  // Places a child at a rectangle given in dialog units.
  void Place(QWidget* widget, int x, int y, int width, int height) const;

  int BaseX() const { return baseX_; }
  int BaseY() const { return baseY_; }

 private:
  int baseX_;
  int baseY_;
};

}  // namespace kv::qt
