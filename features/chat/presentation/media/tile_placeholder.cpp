#include "features/chat/presentation/media/tile_placeholder.h"

#include "core/theme/lark_tokens.h"

#include <QPainter>

namespace larkspan {

namespace {

constexpr qreal kRing = 24;
constexpr qreal kIcon = 24;

}  // namespace

TilePlaceholder::TilePlaceholder(std::optional<double> progress, std::optional<MediaIcon> icon,
                                 QWidget* parent)
    : QWidget(parent), progress_(progress), icon_(icon) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TilePlaceholder::setProgress(std::optional<double> progress) {
  if (progress_ == progress)
    return;
  progress_ = progress;
  update();
}

void TilePlaceholder::setIcon(std::optional<MediaIcon> icon) {
  if (icon_ == icon)
    return;
  icon_ = icon;
  update();
}

void TilePlaceholder::paint(QPainter& painter, const QRectF& box, const LarkTokens& tokens,
                            std::optional<double> progress, std::optional<MediaIcon> icon) {
  painter.save();
  painter.fillRect(box, tokens.tertiaryDeep);
  const QPointF c = box.center();
  if (icon) {
    paintMediaIcon(painter, *icon, QRectF(c.x() - kIcon / 2, c.y() - kIcon / 2, kIcon, kIcon),
                   tokens.textMuted);
  } else if (progress) {
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal stroke = 3;
    const QRectF ring(c.x() - kRing / 2 + stroke / 2, c.y() - kRing / 2 + stroke / 2, kRing - stroke,
                      kRing - stroke);
    painter.setPen(QPen(tokens.surfaceRaised, stroke));
    painter.drawEllipse(ring);
    painter.setPen(QPen(tokens.accent, stroke, Qt::SolidLine, Qt::FlatCap));
    const double fraction = std::clamp(*progress, 0.0, 1.0);
    painter.drawArc(ring, 90 * 16, -static_cast<int>(fraction * 360 * 16));
  } else {
    paintMediaIcon(painter, MediaIcon::more, QRectF(c.x() - kIcon / 2, c.y() - kIcon / 2, kIcon, kIcon),
                   tokens.textMuted);
  }
  painter.restore();
}

void TilePlaceholder::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paint(painter, rect(), LarkTokensContext::tokens(this), progress_, icon_);
}

}  // namespace larkspan
