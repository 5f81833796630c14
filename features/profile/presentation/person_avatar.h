#pragma once

#include <QByteArray>
#include <QImage>
#include <QWidget>

#include <optional>

namespace larkspan {

// The circular picture of a person: a circle in the surface colour with a thin border, the picture (from
// bytes not yet uploaded, else the photo path) covering it. Without a picture it shows the fallback (a person
// outline) when asked to, else the empty ring; never initials. Pictures are decoded at the avatar's size in
// physical pixels. Hidden from accessibility: the views around it carry the label.
//
// Photo paths are kept for the address lookup; until a picture arrives from one, the placeholder shows.
class PersonAvatar final : public QWidget {
  Q_OBJECT

 public:
  PersonAvatar(int size, std::optional<QString> photoPath, QWidget* parent = nullptr);

  int avatarSize() const { return size_; }
  const std::optional<QString>& photoPath() const { return photoPath_; }
  void setPhotoPath(std::optional<QString> path);
  // A picked photo shown before any upload; it wins over the photo path.
  void setBytes(std::optional<QByteArray> bytes);
  void setShowsFallback(bool shows);
  bool showsFallback() const { return showsFallback_; }
  // Whether a picture (not the placeholder) is drawn.
  bool hasPicture() const { return !picture_.isNull(); }

  QSize sizeHint() const override { return {size_, size_}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void decode();

  int size_;
  std::optional<QString> photoPath_;
  std::optional<QByteArray> bytes_;
  bool showsFallback_ = true;
  QImage picture_;
};

}  // namespace larkspan
