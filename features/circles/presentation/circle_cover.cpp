/*
 * Chooses one of three looks for a circle and switches between them as its data arrives. The tile
 * and the two faces are child widgets that build() shows or hides, whereas the photo is kept in
 * photo_ and drawn by paintEvent().
 */
#include "features/circles/presentation/circle_cover.h"

#include "core/theme/lark_tokens.h"
#include "core/widgets/cover_thumbnail.h"
#include "features/circles/domain/circle_providers.h"
#include "features/profile/domain/profile_providers.h"
#include "features/profile/presentation/person_avatar.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace larkspan {

CircleCover::CircleCover(state::ProviderContainer& container, QString circleId, int size, bool highlighted,
                         QWidget* parent)
    : ConsumerWidget(container, parent),
      circleId_(std::move(circleId)),
      size_(size),
      highlighted_(highlighted) {
  setFixedSize(size_, size_);
  setAttribute(Qt::WA_TranslucentBackground);
  tile_ = new CoverThumbnail(size_, highlighted_, this);
  rebuild();
}

void CircleCover::build() {
  const auto details = watch(circleDetailsProvider(circleId_));
  const Circle* circle = details.data() && *details.data() ? &**details.data() : nullptr;
  // Each build starts again from the tile with no picture and moves on only when the data for
  // another look is there, so a photo that has gone is not left on show.
  Look look = Look::tile;
  photo_ = QImage();
  if (circle && circle->isDirect) {
    look = Look::faces;
    buildFaces(circleId_);
  } else if (circle && circle->photoPath) {
    const auto photo = watch(circlePhotoProvider(*circle->photoPath));
    if (photo.data() && !photo.data()->isNull()) {
      look = Look::photo;
      photo_ = *photo.data();
    }
  }
  look_ = look;
  tile_->setVisible(look_ == Look::tile);
  // The faces are made as a pair on the first direct look, so testing one pointer covers both.
  if (own_) {
    own_->setVisible(look_ == Look::faces);
    partner_->setVisible(look_ == Look::faces);
  }
  // Needed when one photo replaces another: no child's visibility changes then, and the new
  // picture must still be painted.
  update();
}

void CircleCover::buildFaces(const QString& circleId) {
  // At size 38 a face is 0.7 × 38 = 26.6, rounded to 27, and the partner's starts at 38 - 27 = 11,
  // so they overlap by 16 pixels each way.
  const int face = static_cast<int>(std::lround(kFaceScale * size_));
  if (!own_) {
    own_ = new PersonAvatar(face, std::nullopt, this);
    partner_ = new PersonAvatar(face, std::nullopt, this);
    own_->move(0, 0);
    partner_->move(size_ - face, size_ - face);
    partner_->raise();
  }
  const auto mine = watch(currentProfileProvider);
  own_->setPhotoPath(mine.data() && *mine.data() ? (*mine.data())->photoPath : std::nullopt);
  std::optional<QString> partnerPhoto;
  if (const auto partner = watch(directPartnerProvider(circleId))) {
    const auto profile = watch(circlePersonProfileProvider(*partner));
    if (profile.data() && *profile.data())
      partnerPhoto = (*profile.data())->photoPath;
  }
  // With no known partner or no loaded profile this passes none, which clears a path set by an
  // earlier build.
  partner_->setPhotoPath(partnerPhoto);
}

void CircleCover::paintEvent(QPaintEvent*) {
  if (look_ != Look::photo)
    return;
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRectF box = rect();
  QPainterPath clip;
  clip.addRoundedRect(box, tokens.radiusMedium, tokens.radiusMedium);
  painter.setClipPath(clip);
  // Cover: scaled to fill the square, centred, cropped.
  const QSizeF scaled = QSizeF(photo_.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
  // A 200 by 100 photo in a square of 38 scales to 76 by 38 and starts at x = -19; the clip cuts
  // off the 19 pixels on either side.
  painter.drawImage(QRectF((box.width() - scaled.width()) / 2, (box.height() - scaled.height()) / 2,
                           scaled.width(), scaled.height()),
                    photo_);
}

}  // namespace larkspan
