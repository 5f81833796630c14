#pragma once

#include "platform/state/consumer_widget.h"

#include <QImage>
#include <QString>

namespace larkspan {

class CoverThumbnail;
class PersonAvatar;

// A circle's cover, always a square of the given size. A direct circle shows two overlapping faces, the
// member's own at the top left and the partner's over it at the bottom right, each 0.7 of the size. Any other
// circle (or one not loaded, missing or out of reach) shows its photo cropped to the square with the medium
// radius, and the placeholder tile (outlined in the accent line colour when highlighted) while the photo
// loads, when it fails, or when there is none.
class CircleCover final : public state::ConsumerWidget {
  Q_OBJECT

 public:
  static constexpr qreal kFaceScale = 0.7;

  CircleCover(state::ProviderContainer& container, QString circleId, int size, bool highlighted,
              QWidget* parent = nullptr);

  const QString& circleId() const { return circleId_; }
  bool highlighted() const { return highlighted_; }
  QSize sizeHint() const override { return {size_, size_}; }

  enum class Look { tile, photo, faces };
  Look look() const { return look_; }
  // The two faces of a direct circle: the member's own, then the partner's.
  PersonAvatar* ownFace() const { return own_; }
  PersonAvatar* partnerFace() const { return partner_; }

 protected:
  void build() override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void buildFaces(const QString& circleId);

  QString circleId_;
  int size_;
  bool highlighted_;
  Look look_ = Look::tile;
  CoverThumbnail* tile_;
  PersonAvatar* own_ = nullptr;
  PersonAvatar* partner_ = nullptr;
  QImage photo_;
};

}  // namespace larkspan
