#pragma once

#include "features/chat/presentation/media/media_grid.h"

#include <QWidget>

#include <functional>
#include <vector>

namespace larkspan {

class FileAttachment;

// The media of a message or post, full width: one grid of its photos, videos and voice notes (their order
// kept), then a box for each file. Opening a tile names its index among all the ids.
class MediaAttachments final : public QWidget {
  Q_OBJECT

 public:
  MediaAttachments(state::ProviderContainer& container, QStringList ids, const MessageMedia& items,
                   const PendingMediaMap& pending, std::function<void(int index)> onOpen,
                   QWidget* parent = nullptr);

  MediaGrid* grid() const { return grid_; }
  const std::vector<FileAttachment*>& files() const { return files_; }

 private:
  MediaGrid* grid_ = nullptr;
  std::vector<FileAttachment*> files_;
};

}  // namespace larkspan
