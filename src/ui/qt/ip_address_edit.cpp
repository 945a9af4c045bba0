/*
 * Joins four one-line edits into a single address box and converts between their texts and a
 * 32-bit number. Typing moves on through OnEdited once a field is full, while the event filter
 * sees the keys of each field first and turns separators, arrows and Backspace at a field's edge
 * into moves between fields. Both use FocusField to place the cursor. The texts are the only
 * state: the address is worked out from them at each call.
 */
#include "ui/qt/ip_address_edit.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

namespace kv::qt {

namespace {

// Capped here as well as on leaving a field, so an address read while "300" is still being typed
// has 255 in that place.
int FieldValue(const QLineEdit* field) {
  const int value = field->text().toInt();  // blank reads 0
  return value > 255 ? 255 : value;
}

}  // namespace

IpAddressEdit::IpAddressEdit(QWidget* parent) : QFrame(parent) {
  // Looks like one edit box: a sunken frame on the base colour.
  setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  setBackgroundRole(QPalette::Base);
  setAutoFillBackground(true);
  setFocusPolicy(Qt::StrongFocus);

  // Lets 256 to 999 be typed, since the cap comes later. Blank must match too: a field whose text
  // the validator does not accept signals no editingFinished.
  const auto* digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), this);
  for (size_t i = 0; i < fields_.size(); ++i) {
    auto* field = new QLineEdit(this);
    field->setFrame(false);
    field->setAlignment(Qt::AlignCenter);
    field->setMaxLength(3);
    field->setValidator(digits);
    field->installEventFilter(this);
    const int index = static_cast<int>(i);
    // textEdited reports the operator's typing only, so SetAddress can fill in three-digit values
    // without moving the focus.
    connect(field, &QLineEdit::textEdited, this, [this, index] { OnEdited(index); });
    // A value above 255 becomes 255 when the operator leaves the field.
    connect(field, &QLineEdit::editingFinished, this, [field] {
      // Also drops leading zeros, "007" becoming "7"; a blank field stays blank.
      if (!field->text().isEmpty()) field->setText(QString::number(FieldValue(field)));
    });
    fields_[i] = field;
    if (i < dots_.size()) {
      auto* dot = new QLabel(QStringLiteral("."), this);
      dot->setAlignment(Qt::AlignCenter);
      dots_[i] = dot;
    }
  }
  setFocusProxy(fields_[0]);
}

uint32_t IpAddressEdit::Address() const {
  uint32_t address = 0;
  for (const QLineEdit* field : fields_) address = (address << 8) | static_cast<uint32_t>(FieldValue(field));
  return address;
}

void IpAddressEdit::SetAddress(uint32_t address) {
  for (size_t i = 0; i < fields_.size(); ++i) {
    fields_[i]->setText(QString::number((address >> (8 * (3 - i))) & 0xFFu));
  }
}

int IpAddressEdit::IndexOf(const QObject* field) const {
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (fields_[i] == field) return static_cast<int>(i);
  }
  return -1;
}

void IpAddressEdit::FocusField(int index, bool atStart) {
  QLineEdit* field = fields_[static_cast<size_t>(index)];
  field->setFocus(Qt::OtherFocusReason);
  if (atStart) {
    field->selectAll();
  } else {
    field->setCursorPosition(static_cast<int>(field->text().size()));
  }
}

void IpAddressEdit::OnEdited(int index) {
  // Three digits complete a field: typing goes on in the next one.
  const QLineEdit* field = fields_[static_cast<size_t>(index)];
  // The cursor must stand at the end: a digit put in front of "23" leaves it at 1, and the
  // operator stays in the field to go on correcting.
  if (field->text().size() == 3 && field->cursorPosition() == 3 && index < 3) FocusField(index + 1, true);
}

bool IpAddressEdit::eventFilter(QObject* watched, QEvent* event) {
  const int index = IndexOf(watched);
  if (index < 0 || event->type() != QEvent::KeyPress) return QFrame::eventFilter(watched, event);
  const auto* key = static_cast<QKeyEvent*>(event);
  const QLineEdit* field = fields_[static_cast<size_t>(index)];
  // With text selected neither edge counts, so arrows and Backspace act on the selection inside
  // the field.
  const bool atEnd = field->cursorPosition() == field->text().size() && !field->hasSelectedText();
  const bool atStart = field->cursorPosition() == 0 && !field->hasSelectedText();
  switch (key->key()) {
    case Qt::Key_Period:
    case Qt::Key_Space:
      // The key is swallowed even when there is nowhere to go. A blank field holds the focus, so a
      // period typed just after the third digit moved on does not skip the next field if that is
      // blank.
      if (index < 3 && !field->text().isEmpty()) FocusField(index + 1, true);
      return true;
    case Qt::Key_Right:
      if (atEnd && index < 3) {
        FocusField(index + 1, false);
        // FocusField without selection leaves the cursor at the end; coming from the left it
        // belongs before the first digit.
        fields_[static_cast<size_t>(index + 1)]->setCursorPosition(0);
        return true;
      }
      break;
    case Qt::Key_Left:
      if (atStart && index > 0) {
        FocusField(index - 1, false);
        return true;
      }
      break;
    case Qt::Key_Backspace:
      // Only moves: the last digit of the field before goes with the next Backspace.
      if (atStart && index > 0) {
        FocusField(index - 1, false);
        return true;
      }
      break;
    default:
      break;
  }
  return QFrame::eventFilter(watched, event);
}

void IpAddressEdit::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  // Four equal fields with a narrow dot between each two.
  const QRect area = contentsRect();
  const int dotWidth = fontMetrics().horizontalAdvance(QLatin1Char('.')) + 2;
  // Rounded down: 200 pixels with dots of 5 give fields of 46, and the pixel left over stays free
  // at the right.
  const int fieldWidth = (area.width() - 3 * dotWidth) / 4;
  int x = area.left();
  for (size_t i = 0; i < fields_.size(); ++i) {
    fields_[i]->setGeometry(x, area.top(), fieldWidth, area.height());
    x += fieldWidth;
    if (i < dots_.size()) {
      dots_[i]->setGeometry(x, area.top(), dotWidth, area.height());
      x += dotWidth;
    }
  }
}

}  // namespace kv::qt
