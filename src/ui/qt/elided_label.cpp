#include "ui/qt/elided_label.h"

#include <QEvent>
#include <QFontMetrics>

namespace kv::qt {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent) {
  // Names from the feed and paths are never markup.
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
  SetFullText(text);
}

void ElidedLabel::SetFullText(const QString& text) {
  full_ = text;
  Elide();
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  Elide();
}

void ElidedLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) Elide();
}

void ElidedLabel::Elide() {
  // The room inside the margins and the indent, as the label draws.
  const int room = contentsRect().width() - 2 * qMax(0, indent()) - 2 * margin();
  const QString shown = fontMetrics().elidedText(full_, Qt::ElideRight, qMax(0, room));
  if (shown != text()) QLabel::setText(shown);
  setToolTip(shown == full_ ? QString() : full_);
}

}  // namespace kv::qt
