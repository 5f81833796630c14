#pragma once

#include "platform/state/consumer_widget.h"

#include <QImage>
#include <QString>

namespace larkspan {

// How a picture fills its box.
enum class MediaFit { cover, contain };

// A stored picture by its storage path: its download address looked up once for every view
// (mediaUrlProvider), the picture fetched from it; until it has arrived, and when anything fails, the
// placeholder without progress.
class MediaImage final : public state::ConsumerWidget {
  Q_OBJECT

 public:
  MediaImage(state::ProviderContainer& container, QString path, MediaFit fit, QWidget* parent = nullptr);

  const QString& path() const { return path_; }
  bool hasPicture() const { return !picture_.isNull(); }
  // The picture as fetched, for tests and for views that size by it.
  const QImage& picture() const { return picture_; }

 protected:
  void build() override;
  void paintEvent(QPaintEvent* event) override;

 private:
  static QCoro::Task<void> fetch(QPointer<MediaImage> view, QString address);

  QString path_;
  MediaFit fit_;
  QString address_;
  QImage picture_;
};

}  // namespace larkspan
