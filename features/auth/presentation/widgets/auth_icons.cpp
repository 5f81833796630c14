/*
 * Draws the auth pages' icons at run time, as white strokes on a transparent pixmap. Coordinates
 * and pen width are fractions of the requested size, so the shapes scale with it.
 */
#include "features/auth/presentation/widgets/auth_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace larkspan {

QIcon authIcon(AuthIcon icon, int size) {
  // Twice the pixels at a ratio of 2 keeps the painter's coordinates in logical units: size 20
  // gives 40 by 40 pixels, drawn on as 20 by 20 with a pen 2 wide.
  QPixmap pixmap(size * 2, size * 2);
  pixmap.setDevicePixelRatio(2);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(Qt::white, size / 10.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(pen);
  const qreal s = size;
  switch (icon) {
    case AuthIcon::mailOutline: {
      const QRectF box(s * 0.1, s * 0.22, s * 0.8, s * 0.56);
      painter.drawRoundedRect(box, s * 0.06, s * 0.06);
      painter.drawPolyline(QPolygonF({box.topLeft() + QPointF(s * 0.04, s * 0.05),
                                      QPointF(box.center().x(), box.top() + box.height() * 0.55),
                                      box.topRight() + QPointF(-s * 0.04, s * 0.05)}));
      break;
    }
    case AuthIcon::checkMark:
      painter.drawPolyline(
          QPolygonF({QPointF(s * 0.18, s * 0.52), QPointF(s * 0.40, s * 0.74), QPointF(s * 0.82, s * 0.28)}));
      break;
    case AuthIcon::brokenLink:
      // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
      // Starting at 90 gives the left half, starting at -90 the right.
      painter.drawArc(QRectF(s * 0.08, s * 0.30, s * 0.40, s * 0.40), 90 * 16, 180 * 16);
      painter.drawArc(QRectF(s * 0.52, s * 0.30, s * 0.40, s * 0.40), -90 * 16, 180 * 16);
      painter.drawLine(QPointF(s * 0.28, s * 0.30), QPointF(s * 0.38, s * 0.30));
      painter.drawLine(QPointF(s * 0.28, s * 0.70), QPointF(s * 0.38, s * 0.70));
      painter.drawLine(QPointF(s * 0.62, s * 0.30), QPointF(s * 0.72, s * 0.30));
      painter.drawLine(QPointF(s * 0.62, s * 0.70), QPointF(s * 0.72, s * 0.70));
      break;
    case AuthIcon::errorOutline:
      painter.drawEllipse(QRectF(s * 0.1, s * 0.1, s * 0.8, s * 0.8));
      painter.drawLine(QPointF(s * 0.5, s * 0.28), QPointF(s * 0.5, s * 0.56));
      // The round cap turns this point into a dot as wide as the pen.
      painter.drawPoint(QPointF(s * 0.5, s * 0.72));
      break;
  }
  painter.end();
  return QIcon(pixmap);
}

}  // namespace larkspan
