#include "features/chat/presentation/media/media_icons.h"

#include <QPainter>
#include <QPainterPath>

namespace larkspan {

void paintMediaIcon(QPainter& painter, MediaIcon icon, const QRectF& box, const QColor& color) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal s = std::min(box.width(), box.height());
  const QRectF r(box.center().x() - s / 2, box.center().y() - s / 2, s, s);
  QPen pen(color, std::max(1.0, s / 12), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  auto at = [&](qreal x, qreal y) { return QPointF(r.left() + x * s, r.top() + y * s); };
  switch (icon) {
    case MediaIcon::brokenImage: {
      painter.drawRoundedRect(QRectF(at(0.12, 0.18), at(0.88, 0.82)), s * 0.06, s * 0.06);
      painter.drawPolyline(QPolygonF({at(0.12, 0.7), at(0.36, 0.48), at(0.5, 0.6)}));
      painter.drawPolyline(QPolygonF({at(0.55, 0.18), at(0.45, 0.42), at(0.6, 0.55), at(0.5, 0.82)}));
      painter.drawEllipse(at(0.72, 0.36), s * 0.05, s * 0.05);
      break;
    }
    case MediaIcon::more: {
      painter.setPen(Qt::NoPen);
      painter.setBrush(color);
      for (qreal x : {0.25, 0.5, 0.75})
        painter.drawEllipse(at(x, 0.5), s * 0.07, s * 0.07);
      break;
    }
    case MediaIcon::file: {
      QPainterPath sheet;
      sheet.moveTo(at(0.25, 0.1));
      sheet.lineTo(at(0.6, 0.1));
      sheet.lineTo(at(0.78, 0.28));
      sheet.lineTo(at(0.78, 0.9));
      sheet.lineTo(at(0.25, 0.9));
      sheet.closeSubpath();
      painter.drawPath(sheet);
      painter.drawPolyline(QPolygonF({at(0.6, 0.1), at(0.6, 0.28), at(0.78, 0.28)}));
      break;
    }
    case MediaIcon::download: {
      painter.drawLine(at(0.5, 0.12), at(0.5, 0.66));
      painter.drawPolyline(QPolygonF({at(0.28, 0.44), at(0.5, 0.66), at(0.72, 0.44)}));
      painter.drawLine(at(0.2, 0.86), at(0.8, 0.86));
      break;
    }
    case MediaIcon::play: {
      painter.setPen(Qt::NoPen);
      painter.setBrush(color);
      painter.drawPolygon(QPolygonF({at(0.28, 0.15), at(0.85, 0.5), at(0.28, 0.85)}));
      break;
    }
    case MediaIcon::pause: {
      painter.setPen(Qt::NoPen);
      painter.setBrush(color);
      painter.drawRect(QRectF(at(0.22, 0.15), at(0.42, 0.85)));
      painter.drawRect(QRectF(at(0.58, 0.15), at(0.78, 0.85)));
      break;
    }
  }
  painter.restore();
}

}  // namespace larkspan
