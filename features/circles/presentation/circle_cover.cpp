#include "features/circles/presentation/circle_cover.h"

#include "core/theme/lark_tokens.h"
#include "features/circles/domain/circle_providers.h"

#include <QPainter>

namespace larkspan {

CircleCover::CircleCover(state::ProviderContainer& container, QString circleId, int size, bool highlighted,
                         QWidget* parent)
    : ConsumerWidget(container, parent),
      circleId_(std::move(circleId)),
      size_(size),
      highlighted_(highlighted) {
  setFixedSize(size_, size_);
  setAttribute(Qt::WA_TranslucentBackground);
  rebuild();
}

void CircleCover::build() {
  watch(circleDetailsProvider(circleId_));
  update();
}

void CircleCover::paintEvent(QPaintEvent*) {
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal half = tokens.strokeThin / 2;
  const QRectF box = QRectF(rect()).adjusted(half, half, -half, -half);
  painter.setPen(QPen(highlighted_ ? tokens.accentLine() : tokens.border, tokens.strokeThin));
  painter.setBrush(tokens.surface);
  painter.drawRoundedRect(box, tokens.radiusMedium, tokens.radiusMedium);
  // Two heads and shoulders for the people of a circle.
  painter.setPen(Qt::NoPen);
  painter.setBrush(tokens.textMuted);
  const qreal s = size_;
  for (qreal x : {0.36, 0.64}) {
    painter.drawEllipse(QPointF(s * x, s * 0.42), s * 0.10, s * 0.10);
    painter.drawPie(QRectF(s * (x - 0.17), s * 0.58, s * 0.34, s * 0.34), 0, 180 * 16);
  }
}

}  // namespace larkspan
