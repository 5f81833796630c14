#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace larkspan {

// The line icons of the media views, drawn with QPainter so they take any size and colour.
enum class MediaIcon {
  brokenImage,  // a picture with a crack: an item that could not be prepared
  more,         // three dots: an item still being prepared
  file,         // a sheet with a folded corner
  download,     // an arrow down onto a line
  play,         // a right-pointing triangle
  pause,        // two bars
};

// Draws the icon filling `box` (a square reads best) in `color`.
void paintMediaIcon(QPainter& painter, MediaIcon icon, const QRectF& box, const QColor& color);

}  // namespace larkspan
