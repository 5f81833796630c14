#include "features/chat/presentation/media/media_attachments.h"

#include "core/theme/lark_tokens.h"
#include "features/chat/presentation/media/file_attachment.h"

#include <QVBoxLayout>

namespace larkspan {

namespace {

// An item's kind: its document's once it has arrived, else the queued item's; an id with neither counts as a
// picture.
MediaKind kindOf(const QString& id, const MessageMedia& items, const PendingMediaMap& pending) {
  if (items.contains(id))
    return items.value(id).kind;
  if (pending.contains(id))
    return pending.value(id).kind;
  return MediaKind::image;
}

}  // namespace

MediaAttachments::MediaAttachments(state::ProviderContainer& container, QStringList ids,
                                   const MessageMedia& items, const PendingMediaMap& pending,
                                   std::function<void(int)> onOpen, QWidget* parent)
    : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(qRound(LarkTokensContext::tokens(this).spaceXs));
  QStringList pictures;
  std::vector<int> indexes;  // of each picture in the full list
  QStringList files;
  for (int i = 0; i < ids.size(); ++i) {
    if (kindOf(ids[i], items, pending) == MediaKind::file) {
      files << ids[i];
    } else {
      pictures << ids[i];
      indexes.push_back(i);
    }
  }
  if (!pictures.isEmpty()) {
    std::function<void(int)> open;
    if (onOpen)
      open = [onOpen, indexes](int tile) { onOpen(indexes[static_cast<size_t>(tile)]); };
    grid_ = new MediaGrid(container, pictures, items, pending, std::move(open), this);
    column->addWidget(grid_);
  }
  for (const QString& id : files) {
    auto item = items.contains(id) ? std::optional(items.value(id)) : std::nullopt;
    auto queued = pending.contains(id) ? std::optional(pending.value(id)) : std::nullopt;
    files_.push_back(new FileAttachment(container, id, std::move(item), std::move(queued), this));
    column->addWidget(files_.back());
  }
}

}  // namespace larkspan
