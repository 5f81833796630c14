/*
 * Paints line icons as strokes on a 24-unit grid. paintShellIcon() maps the grid onto the target
 * box and sets the pen, then drawOnGrid() draws the shapes in grid coordinates. shellIcon() uses
 * that path to fill pixmaps and ShellIconView uses it to paint a widget, so a change to a shape in
 * drawOnGrid() reaches both.
 */
#include "core/widgets/shell_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace larkspan {

namespace {

// Icons are drawn on a 24-unit grid, then scaled to the box.
void drawOnGrid(QPainter& p, ShellIcon icon) {
  switch (icon) {
    case ShellIcon::groups:
      p.drawEllipse(QPointF(12, 8), 3.2, 3.2);
      // QPainter takes angles in sixteenths of a degree, counter-clockwise from three o'clock.
      // This is the upper half of an ellipse centred at (12, 18), so its ends meet the line drawn
      // next at y = 18.
      p.drawArc(QRectF(6, 13, 12, 10), 0 * 16, 180 * 16);
      p.drawLine(QPointF(6, 18), QPointF(18, 18));
      p.drawEllipse(QPointF(5, 10), 2.2, 2.2);
      p.drawArc(QRectF(1, 14, 7, 7), 90 * 16, 90 * 16);
      p.drawEllipse(QPointF(19, 10), 2.2, 2.2);
      p.drawArc(QRectF(16, 14, 7, 7), 0 * 16, 90 * 16);
      break;
    case ShellIcon::calendar:
      p.drawRoundedRect(QRectF(3.5, 5, 17, 15.5), 2, 2);
      p.drawLine(QPointF(3.5, 9.5), QPointF(20.5, 9.5));
      p.drawLine(QPointF(8, 3), QPointF(8, 6.5));
      p.drawLine(QPointF(16, 3), QPointF(16, 6.5));
      break;
    case ShellIcon::list:
      for (qreal y : {6.5, 12.0, 17.5}) {
        p.drawEllipse(QPointF(4.5, y), 0.9, 0.9);
        p.drawLine(QPointF(8.5, y), QPointF(20.5, y));
      }
      break;
    case ShellIcon::contacts:
      p.drawRoundedRect(QRectF(3, 4.5, 18, 15), 2, 2);
      p.drawEllipse(QPointF(12, 10.5), 2.6, 2.6);
      p.drawArc(QRectF(7, 14.5, 10, 8), 20 * 16, 140 * 16);
      break;
    case ShellIcon::plus:
      p.drawLine(QPointF(12, 5), QPointF(12, 19));
      p.drawLine(QPointF(5, 12), QPointF(19, 12));
      break;
    case ShellIcon::phone: {
      QPainterPath path;
      path.moveTo(6.5, 3.5);
      path.lineTo(9.5, 3.5);
      path.lineTo(10.5, 8);
      path.lineTo(8.5, 10);
      path.cubicTo(9.8, 12.6, 11.4, 14.2, 14, 15.5);
      path.lineTo(16, 13.5);
      path.lineTo(20.5, 14.5);
      path.lineTo(20.5, 17.5);
      path.cubicTo(20.5, 19.2, 19.2, 20.5, 17.5, 20.5);
      path.cubicTo(10, 20, 4, 14, 3.5, 6.5);
      path.cubicTo(3.5, 4.8, 4.8, 3.5, 6.5, 3.5);
      p.drawPath(path);
      break;
    }
    case ShellIcon::videoCamera: {
      p.drawRoundedRect(QRectF(2.5, 6.5, 13, 11), 2, 2);
      // Left open: it starts and ends on the body's right edge, 2.5 + 13 = 15.5, which closes the
      // shape.
      QPainterPath lens;
      lens.moveTo(15.5, 10.5);
      lens.lineTo(21.5, 7);
      lens.lineTo(21.5, 17);
      lens.lineTo(15.5, 13.5);
      p.drawPath(lens);
      break;
    }
    case ShellIcon::moreHorizontal: {
      // The dots are filled with the pen's colour and have no outline; restore() brings back the
      // stroke settings.
      p.save();
      p.setBrush(p.pen().color());
      p.setPen(Qt::NoPen);
      for (qreal x : {5.5, 12.0, 18.5})
        p.drawEllipse(QPointF(x, 12), 1.8, 1.8);
      p.restore();
      break;
    }
    case ShellIcon::back:
      p.drawLine(QPointF(19.5, 12), QPointF(4.5, 12));
      p.drawLine(QPointF(4.5, 12), QPointF(11, 5.5));
      p.drawLine(QPointF(4.5, 12), QPointF(11, 18.5));
      break;
  }
}

}  // namespace

void paintShellIcon(QPainter& painter, ShellIcon icon, const QRectF& box, const QColor& color) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(box.topLeft());
  const qreal scale = std::min(box.width(), box.height()) / 24.0;
  // Centres the grid along the longer side. It must come before scale() because the offset is in
  // box units: a 48 by 24 box gives scale 1 and an offset of (12, 0).
  painter.translate((box.width() - 24 * scale) / 2, (box.height() - 24 * scale) / 2);
  painter.scale(scale, scale);
  // About 1.5 device pixels at every size, so small icons stay crisp and large ones stay light.
  QPen pen(color, std::max(1.5 / scale, 1.6), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  drawOnGrid(painter, icon);
  painter.restore();
}

QIcon shellIcon(ShellIcon icon, int size, const QColor& color) {
  QIcon result;
  // Renders 1x and 2x versions so that high-density screens get a sharp one. With the pixel ratio
  // set, the painter works in logical units, so both use the same box: at size 24 the pixmaps are
  // 24 and 48 pixels wide.
  for (int ratio : {1, 2}) {
    QPixmap pixmap(size * ratio, size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap's contents are undefined until it is filled.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintShellIcon(painter, icon, QRectF(0, 0, size, size), color);
    painter.end();
    result.addPixmap(pixmap);
  }
  return result;
}

ShellIconView::ShellIconView(ShellIcon icon, int size, QWidget* parent)
    : QWidget(parent), icon_(icon), size_(size) {
  setFixedSize(size, size);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ShellIconView::setColor(const QColor& color) {
  if (color == color_)
    return;
  color_ = color;
  update();
}

void ShellIconView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintShellIcon(painter, icon_, QRectF(rect()), color_);
}

}  // namespace larkspan
