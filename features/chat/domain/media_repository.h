#pragma once

#include "features/chat/domain/media_item.h"
#include "platform/state/stream.h"

#include <qcoro/qcorotask.h>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

#include <vector>

namespace larkspan {

// The media of one message or post by media id.
using MessageMedia = QMap<QString, MediaItem>;

// Where an older gallery page starts: after this item, in the order newest first and, among items of one
// time (one message's media share theirs), by id descending.
struct GalleryCursor {
  QDateTime createdAt;
  QString id;

  static GalleryCursor after(const MediaItem& item) { return {item.createdAt, item.id}; }
  friend bool operator==(const GalleryCursor&, const GalleryCursor&) = default;
};

// Everything that reads media from the backend. UI thread only. A media document that cannot be read is
// left out of the list it is in (and recorded), as is one whose creation time the server has not set yet.
class MediaRepository {
 public:
  static constexpr int kGalleryPage = 60;
  static constexpr int kMessageMediaMost = 10;

  virtual ~MediaRepository() = default;

  // The object's download address. Lookups are shared: one request per path while it runs, an address
  // kept once found; a failed lookup is forgotten, so the next question asks again.
  virtual QCoro::Task<QString> urlOf(QString path) = 0;
  // The live media of one message or post.
  virtual state::Stream<MessageMedia> watchMessageMedia(QString circleId, QString messageId) = 0;
  // The newest ready photos and videos of a circle, newest first, live.
  virtual state::Stream<std::vector<MediaItem>> watchGallery(QString circleId) = 0;
  // The next page of ready photos and videos after the cursor, newest first.
  virtual QCoro::Task<std::vector<MediaItem>> loadGallery(QString circleId, GalleryCursor after) = 0;
  // Asks the backend to remove media of a message that will not be sent; nothing is asked for no ids.
  virtual QCoro::Task<void> discard(QString circleId, QString messageId, QStringList mediaIds) = 0;
};

}  // namespace larkspan
