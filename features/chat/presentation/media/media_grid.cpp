#include "features/chat/presentation/media/media_grid.h"

#include "core/theme/app_theme.h"
#include "core/theme/lark_tokens.h"
#include "features/chat/presentation/media/media_tile.h"

#include <QLabel>
#include <QPainterPath>
#include <QRegion>

namespace larkspan {

namespace {

constexpr int kGap = 4;

}  // namespace

MediaGrid::MediaGrid(state::ProviderContainer& container, QStringList ids, const MessageMedia& items,
                     const PendingMediaMap& pending, std::function<void(int)> onOpen, QWidget* parent)
    : QWidget(parent) {
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  const int total = ids.size();
  const int shown = std::min<int>(total, kMostTiles);
  for (int i = 0; i < shown; ++i) {
    const QString& id = ids[i];
    QWidget* overlay = nullptr;
    if (i == kMostTiles - 1 && total > kMostTiles) {
      auto* more = new QLabel(QStringLiteral("+%1").arg(total - kMostTiles));
      const LarkTokens tokens = LarkTokensContext::tokens(this);
      applyTextStyle(more, AppTheme::of(this)->textTheme.headlineMedium.withColor(tokens.textPrimary));
      overlay = more;
    }
    std::function<void()> tap;
    if (onOpen)
      tap = [onOpen, i] { onOpen(i); };
    auto item = items.contains(id) ? std::optional(items.value(id)) : std::nullopt;
    auto queued = pending.contains(id) ? std::optional(pending.value(id)) : std::nullopt;
    tiles_.push_back(new MediaTile(container, id, std::move(item), std::move(queued), std::move(tap), overlay,
                                   QStringLiteral("Item %1 of %2").arg(i + 1).arg(total), this));
  }
}

int MediaGrid::heightForWidth(int width) const {
  if (tiles_.empty())
    return 0;
  const int cols = columns();
  const int side = (width - (cols - 1) * kGap) / cols;
  const int rows = (static_cast<int>(tiles_.size()) + cols - 1) / cols;
  return rows * side + (rows - 1) * kGap;
}

QSize MediaGrid::sizeHint() const {
  return {240, heightForWidth(240)};
}

void MediaGrid::resizeEvent(QResizeEvent*) {
  const int cols = columns();
  const int side = (width() - (cols - 1) * kGap) / cols;
  for (size_t i = 0; i < tiles_.size(); ++i) {
    const int row = static_cast<int>(i) / cols;
    const int col = static_cast<int>(i) % cols;
    tiles_[i]->setGeometry(col * (side + kGap), row * (side + kGap), side, side);
  }
  // Rounded outer corners: the grid's children are clipped to one rounded box.
  const qreal radius = LarkTokensContext::tokens(this).radiusMedium;
  QPainterPath outline;
  outline.addRoundedRect(QRectF(rect()), radius, radius);
  setMask(QRegion(outline.toFillPolygon().toPolygon()));
}

}  // namespace larkspan
