#include "features/profile/presentation/person_avatar.h"

#include "core/theme/lark_tokens.h"
#include "core/widgets/accessible_node.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace larkspan {

PersonAvatar::PersonAvatar(int size, std::optional<QString> photoPath, QWidget* parent)
    : QWidget(parent), size_(size), photoPath_(std::move(photoPath)) {
  setFixedSize(size_, size_);
  setAttribute(Qt::WA_TranslucentBackground);
  setAccessibilityHidden(this);
}

void PersonAvatar::setPhotoPath(std::optional<QString> path) {
  if (path == photoPath_)
    return;
  photoPath_ = std::move(path);
  update();
}

void PersonAvatar::setBytes(std::optional<QByteArray> bytes) {
  if (bytes == bytes_)
    return;
  bytes_ = std::move(bytes);
  decode();
  update();
}

void PersonAvatar::setShowsFallback(bool shows) {
  showsFallback_ = shows;
  update();
}

void PersonAvatar::decode() {
  picture_ = QImage();
  if (!bytes_)
    return;
  QBuffer buffer(&*bytes_);
  QImageReader reader(&buffer);
  const QSize full = reader.size();
  const int width = static_cast<int>(std::round(size_ * devicePixelRatioF()));
  if (full.isValid() && full.width() > width && full.width() > 0)
    reader.setScaledSize(QSize(width, std::max(1, full.height() * width / full.width())));
  picture_ = reader.read();
}

void PersonAvatar::paintEvent(QPaintEvent*) {
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const qreal s = size_;
  const QRectF box(0, 0, s, s);
  QPainterPath circle;
  circle.addEllipse(box.adjusted(0.5, 0.5, -0.5, -0.5));
  painter.fillPath(circle, tokens.surface);
  painter.save();
  painter.setClipPath(circle);
  if (!picture_.isNull()) {
    // Cover: scaled to fill, centred, cropped.
    const QSizeF scaled = QSizeF(picture_.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
    const QRectF target((s - scaled.width()) / 2, (s - scaled.height()) / 2, scaled.width(), scaled.height());
    painter.drawImage(target, picture_);
  } else if (showsFallback_) {
    // Head and shoulders, in the muted text colour.
    painter.setPen(Qt::NoPen);
    painter.setBrush(tokens.textMuted);
    painter.drawEllipse(QPointF(s / 2, s * 0.40), s * 0.18, s * 0.18);
    painter.drawEllipse(QPointF(s / 2, s * 0.98), s * 0.36, s * 0.30);
  }
  painter.restore();
  painter.setPen(QPen(tokens.border, tokens.strokeThin));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(circle);
}

}  // namespace larkspan
