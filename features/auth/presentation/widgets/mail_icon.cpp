/*
 * Draws an envelope, a rounded box with a V-shaped flap, in proportions of the requested size.
 */
#include "features/auth/presentation/widgets/mail_icon.h"

#include <QPainter>
#include <QPixmap>

namespace larkspan {

QIcon mailOutlineIcon(int size) {
  // Twice the pixels at a pixel ratio of 2: for a size of 20 the pixmap is 40 by 40, while the
  // coordinates below still run from 0 to 20.
  QPixmap pixmap(size * 2, size * 2);
  pixmap.setDevicePixelRatio(2);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(Qt::white, size / 10.0);
  pen.setJoinStyle(Qt::RoundJoin);
  painter.setPen(pen);
  const QRectF box(size * 0.1, size * 0.22, size * 0.8, size * 0.56);
  painter.drawRoundedRect(box, size * 0.06, size * 0.06);
  painter.drawPolyline(QPolygonF({box.topLeft() + QPointF(size * 0.04, size * 0.05),
                                  QPointF(box.center().x(), box.top() + box.height() * 0.55),
                                  box.topRight() + QPointF(-size * 0.04, size * 0.05)}));
  // The painter has to let go of the pixmap before the icon takes it.
  painter.end();
  return QIcon(pixmap);
}

}  // namespace larkspan
