#pragma once
// The icons drawn for the application, from its resources.
#include <QIcon>
#include <QPixmap>

namespace kv::qt {

inline constexpr const char* kAppIconPath = ":/kestrelview/icons/kestrelview.svg";
inline constexpr const char* kIndicatorIconPath = ":/kestrelview/icons/indicator.svg";

QIcon AppIcon();
// A square pixmap of side logical pixels, sharp at the screen's ratio.
QPixmap RenderIcon(const char* path, int side, qreal devicePixelRatio);

}  // namespace kv::qt
