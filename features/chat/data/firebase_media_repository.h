#pragma once

#include "features/chat/domain/media_repository.h"
#include "platform/firebase/firestore/model/value.h"

#include <QHash>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace fb::firestore {
class Firestore;
class QuerySnapshot;
}  // namespace fb::firestore

namespace larkspan {

class WindowsFunctions;

// The media repository on the document database, the storage download addresses and the callable
// functions. UI thread only.
class FirebaseMediaRepository final : public MediaRepository {
 public:
  struct Setup {
    std::shared_ptr<fb::firestore::Firestore> firestore;
    std::shared_ptr<WindowsFunctions> functions;  // may be absent: discarding then fails
    // One download-address lookup of a storage path (storageDownloadUrl of the path's reference).
    std::function<QCoro::Task<QString>(QString path)> lookUp;
    // Told of each media document left out because it cannot be read: its path and why.
    std::function<void(QString path, QString reason)> skipped;
  };

  explicit FirebaseMediaRepository(Setup setup);
  ~FirebaseMediaRepository() override;

  QCoro::Task<QString> urlOf(QString path) override;
  state::Stream<MessageMedia> watchMessageMedia(QString circleId, QString messageId) override;
  state::Stream<std::vector<MediaItem>> watchGallery(QString circleId) override;
  QCoro::Task<std::vector<MediaItem>> loadGallery(QString circleId, GalleryCursor after) override;
  QCoro::Task<void> discard(QString circleId, QString messageId, QStringList mediaIds) override;

  // Stored creation times by document path, to the microsecond (a MediaItem keeps milliseconds).
  using ExactTimes = QHash<QString, qint64>;

  // A media document's fields as MediaItem::fromFields reads them, its id among them.
  static QVariantMap mediaFields(const QString& id, const fb::firestore::MapValue& data);

  // The media reader of every list: documents in order, those without a set "createdAt" and those that do
  // not read as a MediaItem left out (the latter told to `skipped`). Each item's exact time goes to `times`
  // when given.
  static std::vector<MediaItem> readMedia(const fb::firestore::QuerySnapshot& snapshot,
                                          const std::function<void(QString, QString)>& skipped,
                                          ExactTimes* times = nullptr);

 private:
  class Lookups;

  Setup setup_;
  std::shared_ptr<Lookups> lookups_;
  // Of the gallery items read, so that a page after one starts exactly there.
  std::shared_ptr<ExactTimes> galleryTimes_ = std::make_shared<ExactTimes>();
};

}  // namespace larkspan
