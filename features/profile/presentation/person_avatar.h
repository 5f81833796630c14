#pragma once

#include "platform/state/provider_subscription.h"

#include <QByteArray>
#include <QImage>
#include <QWidget>

#include <optional>

namespace larkspan {

// The circular picture of a person: a circle in the surface colour with a thin border, the picture covering
// it, from the first source given: bytes not yet uploaded, a ready download address, or a photo path whose
// address comes from avatarUrlProvider. Without a picture it shows the fallback (a person outline) when asked
// to, else the empty ring; never initials. Pictures are decoded at the avatar's size in physical pixels; a
// picture that cannot be loaded or decoded shows the placeholder, and a new one replaces the previous only
// once it has loaded. Hidden from accessibility: the views around it carry the label.
//
// Addresses and pictures are read through the provider container of the nearest consumer view above the
// avatar, once it is shown; an avatar outside any consumer view shows only its bytes.
class PersonAvatar final : public QWidget {
  Q_OBJECT

 public:
  PersonAvatar(int size, std::optional<QString> photoPath, QWidget* parent = nullptr);
  ~PersonAvatar() override;

  int avatarSize() const { return size_; }
  const std::optional<QString>& photoPath() const { return photoPath_; }
  void setPhotoPath(std::optional<QString> path);
  // A picked photo shown before any upload; it wins over the other sources.
  void setBytes(std::optional<QByteArray> bytes);
  // A ready download address; it wins over the photo path.
  void setImageUrl(std::optional<QString> address);
  void setShowsFallback(bool shows);
  bool showsFallback() const { return showsFallback_; }
  // Whether a picture (not the placeholder) is drawn.
  bool hasPicture() const { return !picture_.isNull(); }

  QSize sizeHint() const override { return {size_, size_}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void resolve();
  void useAddress(std::optional<QString> address);
  void usePicture(const QByteArray* bytes, bool failed);
  QImage decode(const QByteArray& bytes) const;

  int size_;
  std::optional<QString> photoPath_;
  std::optional<QByteArray> bytes_;
  std::optional<QString> imageUrl_;
  bool showsFallback_ = true;
  QImage picture_;
  std::optional<QString> watchedPath_;
  std::optional<QString> watchedAddress_;
  state::ProviderSubscription addressWatch_;
  state::ProviderSubscription pictureWatch_;
};

}  // namespace larkspan
