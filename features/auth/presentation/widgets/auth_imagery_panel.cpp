/*
 * Paints a gradient backdrop and, over it, a grid of rounded gradient tiles. The tile positions
 * depend on a size and a gap alone, so they can be worked out without a widget. Painting asks for
 * them again with the current size and keeps nothing between paints, and takes the colours, gap
 * and corner radius from the theme tokens each time.
 */
#include "features/auth/presentation/widgets/auth_imagery_panel.h"

#include "core/theme/lark_tokens.h"
#include "core/widgets/accessible_node.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace larkspan {

AuthImageryPanel::AuthImageryPanel(QWidget* parent) : QWidget(parent) {
  setAccessibilityHidden(this);
  setFocusPolicy(Qt::NoFocus);
}

std::vector<QRectF> AuthImageryPanel::tileRects(const QSizeF& size, qreal gap) {
  std::vector<QRectF> tiles;
  if (size.height() <= kGridTop)
    return tiles;
  const qreal gridWidth = 3 * kTileSize + 2 * gap;
  // Negative on a panel narrower than the grid: with a gap of 8 the grid is 439 wide, so a panel
  // 400 wide starts it at -19.5 and both outer columns are cut alike.
  const qreal left = (size.width() - gridWidth) / 2;
  for (int k = 0; k < 6; ++k) {
    const int row = k / 3;
    const int column = k % 3;
    tiles.emplace_back(left + column * (kTileSize + gap), kGridTop + row * (kTileSize + gap), kTileSize,
                       kTileSize);
  }
  return tiles;
}

void AuthImageryPanel::paintEvent(QPaintEvent*) {
  const LarkTokens t = LarkTokensContext::tokens(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient backdrop(QPointF(0, 0), QPointF(width() / 2.0, height()));
  backdrop.setColorAt(0, t.tertiaryDeep);
  backdrop.setColorAt(1, t.canvas);
  painter.fillRect(rect(), backdrop);

  painter.setClipRect(rect());
  const std::pair<QColor, QColor> fills[3] = {
      {t.accentDim, t.tertiaryDeep}, {t.tertiaryDeep, t.surface}, {t.border, t.surface}};
  const std::vector<QRectF> tiles = tileRects(size(), t.spaceXs);
  for (size_t k = 0; k < tiles.size(); ++k) {
    const QRectF& tile = tiles[k];
    QLinearGradient fill(tile.topLeft(), tile.bottomRight());
    // k % 3 is also the tile's column, so both rows show the same three pairs of colours.
    fill.setColorAt(0, fills[k % 3].first);
    fill.setColorAt(1, fills[k % 3].second);
    QPainterPath path;
    path.addRoundedRect(tile, t.radiusSmall, t.radiusSmall);
    painter.fillPath(path, fill);
  }
}

}  // namespace larkspan
