#include "features/circles/presentation/circle_cover.h"

#include "app/theme/lark_tokens.h"
#include "features/circles/data/circle_providers.h"

#include <QPainter>

namespace larkspan {

CircleCover::CircleCover(state::ProviderContainer& container, QString circleId, int size, bool highlighted,
                         QWidget* parent)
    : ConsumerWidget(container, parent), circleId_(std::move(circleId)), size_(size), highlighted_(highlighted) {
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
  // Three dots for the people of a circle.
  painter.setPen(Qt::NoPen);
  painter.setBrush(tokens.textMuted);
  const qreal r = size_ * 0.08;
  const QPointF centre = QRectF(rect()).center();
  for (int i = -1; i <= 1; ++i)
    painter.drawEllipse(centre + QPointF(i * r * 3, 0), r, r);
}

}  // namespace larkspan
