#pragma once

#include <QString>
#include <QWidget>

#include <optional>

namespace larkspan {

// The circular picture of a person. Until profile photos are fetched it shows the fallback (a person
// outline on the surface colour) for every source.
class PersonAvatar final : public QWidget {
  Q_OBJECT

 public:
  PersonAvatar(int size, std::optional<QString> photoPath, QWidget* parent = nullptr);

  int avatarSize() const { return size_; }
  const std::optional<QString>& photoPath() const { return photoPath_; }
  void setPhotoPath(std::optional<QString> path);

  QSize sizeHint() const override { return {size_, size_}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int size_;
  std::optional<QString> photoPath_;
};

}  // namespace larkspan
