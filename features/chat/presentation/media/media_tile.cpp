#include "features/chat/presentation/media/media_tile.h"

#include "core/theme/app_theme.h"
#include "core/theme/lark_tokens.h"
#include "core/widgets/accessible_node.h"
#include "features/chat/domain/chat_providers.h"
#include "features/chat/presentation/media/media_image.h"
#include "features/chat/presentation/media/tile_placeholder.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>

namespace larkspan {

MediaTile::MediaTile(state::ProviderContainer& container, QString mediaId, std::optional<MediaItem> item,
                     std::optional<PendingMedia> pending, std::function<void()> onTap, QWidget* overlay,
                     std::optional<QString> label, QWidget* parent)
    : ConsumerWidget(container, parent),
      mediaId_(std::move(mediaId)),
      item_(std::move(item)),
      pending_(std::move(pending)),
      onTap_(std::move(onTap)),
      overlay_(overlay) {
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  if (label)
    setAccessibleName(*label);
  setAccessibleRole(this, onTap_ ? QAccessible::Button : QAccessible::Graphic);
  if (onTap_) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
  }
  if (item_ && item_->status == MediaStatus::ready && item_->thumbPath) {
    thumbnail_ = new MediaImage(container, *item_->thumbPath, MediaFit::cover, this);
  } else {
    const bool failed = item_ && item_->status == MediaStatus::failed;
    placeholder_ = new TilePlaceholder(std::nullopt,
                                       failed ? std::optional(MediaIcon::brokenImage) : std::nullopt, this);
  }
  if (item_ && item_->kind == MediaKind::video && item_->durationMs) {
    duration_ = new QLabel(durationLabel(std::chrono::milliseconds(*item_->durationMs)), this);
    const LarkTokens tokens = LarkTokensContext::tokens(this);
    const LarkTextStyle style = LarkTextStyles::captionSmall(tokens).withColor(tokens.textPrimary);
    applyTextStyle(duration_, style);
    duration_->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  if (overlay_) {
    overlay_->setParent(this);
    overlay_->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  rebuild();
}

std::optional<QString> MediaTile::durationText() const {
  return duration_ ? std::optional(duration_->text()) : std::nullopt;
}

void MediaTile::build() {
  if (!placeholder_ || !pending_ || (item_ && item_->status == MediaStatus::failed))
    return;
  const auto progress = watch(uploadProgressProvider);
  if (progress.data() && progress.data()->contains(mediaId_))
    placeholder_->setProgress(progress.data()->value(mediaId_));
}

void MediaTile::resizeEvent(QResizeEvent*) {
  const QRect box = rect();
  if (thumbnail_)
    thumbnail_->setGeometry(box);
  if (placeholder_)
    placeholder_->setGeometry(box);
  if (duration_) {
    const QSize hint = duration_->sizeHint();
    const int margin = 6;
    duration_->setGeometry(box.right() - margin - hint.width() + 1, box.bottom() - margin - hint.height() + 1,
                           hint.width(), hint.height());
    duration_->raise();
  }
  if (overlay_) {
    const QSize hint = overlay_->sizeHint();
    overlay_->setGeometry(
        QRect(QPoint(0, 0), hint).translated(box.center() - QPoint(hint.width() / 2, hint.height() / 2)));
    overlay_->raise();
  }
}

void MediaTile::mouseReleaseEvent(QMouseEvent* event) {
  if (onTap_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
    onTap_();
}

void MediaTile::keyPressEvent(QKeyEvent* event) {
  if (onTap_ &&
      (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
    onTap_();
    return;
  }
  ConsumerWidget::keyPressEvent(event);
}

}  // namespace larkspan
