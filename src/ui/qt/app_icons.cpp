/*
 * Draws an SVG resource into square, transparent pixmaps; the application icon collects several
 * fixed sizes of one drawing.
 */
#include "ui/qt/app_icons.h"

#include <QPainter>
#include <QSvgRenderer>

namespace kv::qt {

QIcon AppIcon() {
  QIcon icon;
  for (const int side : {16, 24, 32, 48, 64, 128, 256}) icon.addPixmap(RenderIcon(kAppIconPath, side, 1.0));
  return icon;
}

QPixmap RenderIcon(const char* path, int side, qreal devicePixelRatio) {
  // Device pixels: side 21 at ratio 1.5 gives 31.5, rounded to 32.
  const int pixels = qMax(1, qRound(side * devicePixelRatio));
  QPixmap pixmap(pixels, pixels);
  pixmap.fill(Qt::transparent);
  QSvgRenderer renderer(QString::fromLatin1(path));
  QPainter painter(&pixmap);
  renderer.render(&painter);
  painter.end();
  pixmap.setDevicePixelRatio(devicePixelRatio);
  return pixmap;
}

}  // namespace kv::qt
