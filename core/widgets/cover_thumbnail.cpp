/*
 * Paints a rounded square from the theme tokens in force at each paint. The highlight flag only
 * picks the border colour, so changing it asks for a repaint and no new layout.
 */
#include "core/widgets/cover_thumbnail.h"

#include <QPainter>
#include <cmath>

#include "core/theme/app_theme.h"

namespace larkspan {

CoverThumbnail::CoverThumbnail(qreal size, bool highlighted, QWidget* parent)
    : QWidget(parent), side_(std::max<qreal>(0, size)), highlighted_(highlighted) {
  // A negative size was already clamped to 0; a size of 47.6 gives a 48 pixel square, as
  // sizeHint() reports.
  const int pixels = static_cast<int>(std::round(side_));
  setFixedSize(pixels, pixels);
}

void CoverThumbnail::setHighlighted(bool highlighted) {
  if (highlighted == highlighted_)
    return;
  highlighted_ = highlighted;
  update();
}

QSize CoverThumbnail::sizeHint() const {
  const int pixels = static_cast<int>(std::round(side_));
  return QSize(pixels, pixels);
}

void CoverThumbnail::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  const QColor line = highlighted_ ? tokens.accentLine() : tokens.border;
  paintSurface(painter, QRectF(rect()),
               SurfaceLook{tokens.surface, rounded(tokens.radiusMedium, Outline{line, tokens.strokeThin})});
}

}  // namespace larkspan
