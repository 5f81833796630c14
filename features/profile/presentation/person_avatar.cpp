#include "features/profile/presentation/person_avatar.h"

#include "core/theme/lark_tokens.h"

#include <QPainter>
#include <QPainterPath>

namespace larkspan {

PersonAvatar::PersonAvatar(int size, std::optional<QString> photoPath, QWidget* parent)
    : QWidget(parent), size_(size), photoPath_(std::move(photoPath)) {
  setFixedSize(size_, size_);
  setAttribute(Qt::WA_TranslucentBackground);
}

void PersonAvatar::setPhotoPath(std::optional<QString> path) {
  if (path == photoPath_)
    return;
  photoPath_ = std::move(path);
  update();
}

void PersonAvatar::paintEvent(QPaintEvent*) {
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box(0, 0, size_, size_);
  QPainterPath circle;
  circle.addEllipse(box);
  painter.fillPath(circle, tokens.surface);
  painter.setClipPath(circle);
  // Head and shoulders, in the muted text colour.
  painter.setPen(Qt::NoPen);
  painter.setBrush(tokens.textMuted);
  const qreal s = size_;
  painter.drawEllipse(QPointF(s / 2, s * 0.40), s * 0.18, s * 0.18);
  painter.drawEllipse(QPointF(s / 2, s * 0.98), s * 0.36, s * 0.30);
}

}  // namespace larkspan
