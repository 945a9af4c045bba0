/*
 * Builds a fixed-size box whose places are dialog units measured on the dialog's own font, so the
 * layout grows with it; OK only closes it.
 */
#include "ui/qt/about_dlg.h"

#include <QLabel>
#include <QPushButton>

#include "ui/qt/app_icons.h"
#include "ui/qt/dialog_units.h"

namespace kv::qt {

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(tr("About Kestrelview"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  const DialogUnits du(font());

  auto* icon = new QLabel(this);
  const QRect iconRect = du.Rect(14, 14, 21, 20);
  // The mapped rectangle need not be square: base units of 7 by 15 pixels make it 36 by 38, so the
  // icon takes the smaller side, 36.
  const int side = qMin(iconRect.width(), iconRect.height());
  icon->setPixmap(RenderIcon(kAppIconPath, side, devicePixelRatioF()));
  icon->setGeometry(QRect(iconRect.topLeft(), QSize(side, side)));

  auto* version = new QLabel(tr("Kestrelview, Version 1.0"), this);
  du.Place(version, 42, 14, 114, 8);

  auto* ok = new QPushButton(tr("OK"), this);
  ok->setDefault(true);
  du.Place(ok, 113, 41, 50, 14);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  setFixedSize(du.X(170), du.Y(62));
}

}  // namespace kv::qt
