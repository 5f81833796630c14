#pragma once

#include "features/chat/domain/media_item.h"
#include "features/chat/domain/pending_media.h"
#include "platform/state/consumer_widget.h"

#include <functional>
#include <optional>

class QLabel;

namespace larkspan {

class MediaImage;
class TilePlaceholder;

// One square tile of an item: a broken-picture placeholder for a failed item, the thumbnail cropped to cover
// for a ready one with a thumbnail, else a placeholder with the upload progress (for a queued item that
// reports one). A video with a duration shows it in the bottom trailing corner; the overlay, when given,
// lies centred over everything. An image for assistive technology, and a button when it has a tap.
class MediaTile final : public state::ConsumerWidget {
  Q_OBJECT

 public:
  MediaTile(state::ProviderContainer& container, QString mediaId, std::optional<MediaItem> item,
            std::optional<PendingMedia> pending, std::function<void()> onTap, QWidget* overlay,
            std::optional<QString> label, QWidget* parent = nullptr);

  bool tappable() const { return static_cast<bool>(onTap_); }
  // What shows: the thumbnail view, or the placeholder (with its progress and icon).
  MediaImage* thumbnail() const { return thumbnail_; }
  TilePlaceholder* placeholder() const { return placeholder_; }
  // The duration in the corner, when it shows one.
  std::optional<QString> durationText() const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return width; }
  QSize sizeHint() const override { return {120, 120}; }

 protected:
  void build() override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QString mediaId_;
  std::optional<MediaItem> item_;
  std::optional<PendingMedia> pending_;
  std::function<void()> onTap_;
  QWidget* overlay_;
  MediaImage* thumbnail_ = nullptr;
  TilePlaceholder* placeholder_ = nullptr;
  QLabel* duration_ = nullptr;
};

}  // namespace larkspan
