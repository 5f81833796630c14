/*
 * Paints a themed tile and centres the icon on it, recoloured at each paint so that it follows the
 * current text colour.
 */
#include "core/widgets/icon_tile.h"

#include <QPainter>

#include "core/theme/app_theme.h"
#include "core/widgets/accessible_node.h"

namespace larkspan {

IconTile::IconTile(const QIcon& icon, QWidget* parent) : QWidget(parent), icon_(icon) {
  setFixedSize(kSize, kSize);
  setAccessibilityHidden(this);
}

void IconTile::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  paintSurface(painter, QRectF(rect()),
               SurfaceLook{tokens.surface,
                           rounded(tokens.radiusLarge, Outline{tokens.accentLine(), tokens.strokeThin})});

  const qreal dpr = devicePixelRatioF();
  QPixmap glyph = icon_.pixmap(QSize(kIconSize, kIconSize), dpr);
  if (glyph.isNull()) {
    return;
  }
  QPainter tint(&glyph);
  // SourceIn keeps the glyph's alpha and replaces its colour, so the shape and its smooth edges
  // survive the fill.
  tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
  tint.fillRect(glyph.rect(), tokens.textPrimary);
  // The pixmap must have no active painter when it is drawn below.
  tint.end();
  // (56 - 18) / 2 leaves 19 on each side.
  const QRectF target((kSize - kIconSize) / 2.0, (kSize - kIconSize) / 2.0, kIconSize, kIconSize);
  painter.drawPixmap(target, glyph, QRectF(glyph.rect()));
}

}  // namespace larkspan
