/*
 * Draws a round picture whose source may change or load late. The setters and showEvent() lead to
 * resolve(), which picks the source; a photo path is first turned into an address, an address into
 * bytes, and bytes into picture_, which paintEvent() draws. Two subscriptions drive the late
 * steps, one for the address and one for the picture, and each is closed when its source no longer
 * applies.
 */
#include "features/profile/presentation/person_avatar.h"

#include "core/theme/lark_tokens.h"
#include "core/widgets/accessible_node.h"
#include "features/profile/domain/profile_providers.h"
#include "platform/state/consumer_widget.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace larkspan {

// Nothing is loaded yet, since the avatar may not have its place below a consumer view;
// showEvent() starts that.
PersonAvatar::PersonAvatar(int size, std::optional<QString> photoPath, QWidget* parent)
    : QWidget(parent), size_(size), photoPath_(std::move(photoPath)) {
  setFixedSize(size_, size_);
  setAttribute(Qt::WA_TranslucentBackground);
  setAccessibilityHidden(this);
}

PersonAvatar::~PersonAvatar() = default;

void PersonAvatar::setPhotoPath(std::optional<QString> path) {
  if (path == photoPath_)
    return;
  photoPath_ = std::move(path);
  resolve();
}

void PersonAvatar::setBytes(std::optional<QByteArray> bytes) {
  if (bytes == bytes_)
    return;
  bytes_ = std::move(bytes);
  resolve();
}

void PersonAvatar::setImageUrl(std::optional<QString> address) {
  if (address == imageUrl_)
    return;
  imageUrl_ = std::move(address);
  resolve();
}

void PersonAvatar::setShowsFallback(bool shows) {
  showsFallback_ = shows;
  update();
}

void PersonAvatar::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  resolve();
}

// Follows the first source present; a source already followed is kept, so a picture is fetched once.
void PersonAvatar::resolve() {
  // Both subscriptions are closed before decoding, so a late download cannot replace the picked
  // photo. With bytes_ set, useAddress() leaves the old picture for the decode to overwrite.
  if (bytes_) {
    watchedPath_.reset();
    addressWatch_.close();
    useAddress(std::nullopt);
    picture_ = decode(*bytes_);
    update();
    return;
  }
  state::ProviderContainer* container = state::ConsumerWidget::containerAbove(this);
  // Having neither an address nor a path also ends here, and the empty address clears the picture.
  // An address without a container is left for the next showEvent().
  if (imageUrl_ || !photoPath_) {
    watchedPath_.reset();
    addressWatch_.close();
    if (container || !imageUrl_)
      useAddress(imageUrl_);
    return;
  }
  // Without a container nothing is marked as watched, so a later show tries again.
  if (!container || (watchedPath_ == photoPath_ && addressWatch_.isActive()))
    return;
  watchedPath_ = photoPath_;
  addressWatch_ =
      container->listen(avatarUrlProvider(*photoPath_),
                        [this](const state::AsyncValue<QString>*, const state::AsyncValue<QString>& next) {
                          // While the address loads or fails there is no picture.
                          const QString* address = next.data();
                          useAddress(address ? std::optional<QString>(*address) : std::nullopt);
                        },
                        {.fireImmediately = true});
}

void PersonAvatar::useAddress(std::optional<QString> address) {
  if (!address) {
    watchedAddress_.reset();
    pictureWatch_.close();
    if (!bytes_)
      picture_ = QImage();
    update();
    return;
  }
  // Showing the widget again with the same address keeps the running subscription.
  if (address == watchedAddress_ && pictureWatch_.isActive())
    return;
  state::ProviderContainer* container = state::ConsumerWidget::containerAbove(this);
  if (!container)
    return;
  watchedAddress_ = address;
  pictureWatch_ = container->listen(
      avatarImageProvider(*address),
      [this](const state::AsyncValue<QByteArray>*, const state::AsyncValue<QByteArray>& next) {
        // A failure shows the placeholder, also while the container retries it.
        usePicture(next.data(), next.hasError());
      },
      {.fireImmediately = true});
}

// The previous picture stays while the next one loads.
void PersonAvatar::usePicture(const QByteArray* bytes, bool failed) {
  // Bytes win even when a failure is reported with them; with neither, the picture is still
  // loading and the old one stays.
  if (bytes)
    picture_ = decode(*bytes);
  else if (failed)
    picture_ = QImage();
  update();
}

QImage PersonAvatar::decode(const QByteArray& bytes) const {
  QByteArray copy = bytes;
  QBuffer buffer(&copy);
  QImageReader reader(&buffer);
  const QSize full = reader.size();
  const int width = static_cast<int>(std::round(size_ * devicePixelRatioF()));
  // Only wider pictures are scaled down. At size 40 and pixel ratio 1.5 the width is 60, so 1200
  // by 800 is read as 60 by 40. The lower bound of 1 matters for flat pictures: 2000 by 10 would
  // otherwise get height 0.
  if (full.isValid() && full.width() > width && full.width() > 0)
    reader.setScaledSize(QSize(width, std::max(1, full.height() * width / full.width())));
  return reader.read();
}

void PersonAvatar::paintEvent(QPaintEvent*) {
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const qreal s = size_;
  const QRectF box(0, 0, s, s);
  QPainterPath circle;
  // The pen is centred on the outline, so the inset of half a unit leaves room for the outer half
  // of a border 1 wide.
  circle.addEllipse(box.adjusted(0.5, 0.5, -0.5, -0.5));
  painter.fillPath(circle, tokens.surface);
  // Saved so that the clip ends before the border is drawn over the picture's edge.
  painter.save();
  painter.setClipPath(circle);
  if (!picture_.isNull()) {
    // Cover: scaled to fill, centred, cropped.
    const QSizeF scaled = QSizeF(picture_.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
    // With s at 40, a 60 by 40 picture starts at x = -10, and the clip cuts 10 from each side.
    const QRectF target((s - scaled.width()) / 2, (s - scaled.height()) / 2, scaled.width(), scaled.height());
    painter.drawImage(target, picture_);
  } else if (showsFallback_) {
    // Head and shoulders, in the muted text colour.
    painter.setPen(Qt::NoPen);
    painter.setBrush(tokens.textMuted);
    painter.drawEllipse(QPointF(s / 2, s * 0.40), s * 0.18, s * 0.18);
    // At s = 40 the shoulders reach from y = 27.2 to 51.2, and the circle cuts off the lower part;
    // the head ends above them at 23.2.
    painter.drawEllipse(QPointF(s / 2, s * 0.98), s * 0.36, s * 0.30);
  }
  painter.restore();
  painter.setPen(QPen(tokens.border, tokens.strokeThin));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(circle);
}

}  // namespace larkspan
