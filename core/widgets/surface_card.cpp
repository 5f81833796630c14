/*
 * Paints the card from tokens looked up on each paint, so no theme value is kept between paints.
 */
#include "core/widgets/surface_card.h"

#include "core/theme/lark_tokens.h"

#include <QPainter>

namespace larkspan {

void SurfaceCard::paintEvent(QPaintEvent*) {
  const LarkTokens t = LarkTokensContext::tokens(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(t.border, t.strokeThin));
  painter.setBrush(t.surface);
  const qreal radius = corners_ == Corners::large ? t.radiusLarge : t.radiusMedium;
  // With a one-pixel pen, a card 100 wide has its outline centred on 0.5 and 99.5, so the stroke
  // stays inside the widget.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

}  // namespace larkspan
