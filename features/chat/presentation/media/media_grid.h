#pragma once

#include "features/chat/domain/media_repository.h"
#include "features/chat/domain/pending_media.h"

#include <QMap>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

namespace state {
class ProviderContainer;
}

namespace larkspan {

class MediaTile;

// The queued items of a message by media id.
using PendingMediaMap = QMap<QString, PendingMedia>;

// Up to four square tiles with rounded outer corners: one column for a single tile, else two. Each tile reads
// "Item <n> of <total>"; with more than four ids the fourth carries "+<rest>". A tap opens the tile's index.
class MediaGrid final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMostTiles = 4;

  MediaGrid(state::ProviderContainer& container, QStringList ids, const MessageMedia& items,
            const PendingMediaMap& pending, std::function<void(int index)> onOpen, QWidget* parent = nullptr);

  const std::vector<MediaTile*>& tiles() const { return tiles_; }
  int columns() const { return tiles_.size() == 1 ? 1 : 2; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::vector<MediaTile*> tiles_;
};

}  // namespace larkspan
