/*
 * Paints a glyph in white rounded strokes on a transparent 48 by 48 pixmap and returns it as an
 * icon. The coordinates are pixels of that canvas, so another canvas size would need them scaled
 * as well.
 */
#include "features/invites/presentation/invite_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace larkspan {

namespace {

constexpr int kCanvas = 48;

void person(QPainter& p) {
  // The head spans x 17 to 31 and the shoulders 10 to 38, both centred on 24.
  p.drawEllipse(QRectF(17, 8, 14, 14));
  QPainterPath shoulders;
  shoulders.moveTo(10, 40);
  shoulders.cubicTo(10, 30, 17, 26, 24, 26);
  shoulders.cubicTo(31, 26, 38, 30, 38, 40);
  shoulders.closeSubpath();
  p.drawPath(shoulders);
}

void link(QPainter& p) {
  // The halves meet at x 24: 6 + 18 on the left, 24 to 42 on the right.
  p.drawRoundedRect(QRectF(6, 18, 18, 12), 6, 6);
  p.drawRoundedRect(QRectF(24, 18, 18, 12), 6, 6);
}

}  // namespace

QIcon inviteIcon(InviteIcon icon) {
  QPixmap canvas(kCanvas, kCanvas);
  canvas.fill(Qt::transparent);
  QPainter p(&canvas);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::white, 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  switch (icon) {
    case InviteIcon::personOff:
      person(p);
      p.drawLine(QPointF(8, 8), QPointF(40, 40));
      break;
    case InviteIcon::personOutline:
      person(p);
      break;
    case InviteIcon::check:
      p.drawPolyline(QPolygonF({QPointF(10, 25), QPointF(20, 35), QPointF(38, 14)}));
      break;
    case InviteIcon::linkOff:
      link(p);
      p.drawLine(QPointF(10, 8), QPointF(38, 40));
      break;
    case InviteIcon::errorOutline:
      p.drawEllipse(QRectF(7, 7, 34, 34));
      p.drawLine(QPointF(24, 15), QPointF(24, 27));
      // The round cap turns this point into a dot 3.2 wide.
      p.drawPoint(QPointF(24, 33));
      break;
  }
  p.end();
  return QIcon(canvas);
}

}  // namespace larkspan
