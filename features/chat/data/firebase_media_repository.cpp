#include "features/chat/data/firebase_media_repository.h"

#include "core/desktop/windows_functions.h"
#include "platform/firebase/firestore/api/firestore.h"
#include "platform/firebase/firestore/api/references.h"
#include "platform/firebase/firestore/api/snapshots.h"

#include <QHash>
#include <QTimer>
#include <QVariantMap>

#include <coroutine>
#include <exception>

namespace larkspan {

namespace {

using fb::firestore::ArrayValue;
using fb::firestore::FieldPath;
using fb::firestore::FirestoreException;
using fb::firestore::MapValue;
using fb::firestore::Query;
using fb::firestore::QuerySnapshot;
using fb::firestore::Timestamp;
using fb::firestore::Value;

// The scalar fields a media document holds, as MediaItem::fromFields reads them; anything else (maps,
// lists, references, a pending server time) reads as absent.
QVariant variantOf(const Value& value) {
  switch (value.type()) {
    case Value::Type::Boolean:
      return value.toBool();
    case Value::Type::Integer:
      return QVariant::fromValue<qlonglong>(value.toInteger());
    case Value::Type::Double:
      return value.toDouble();
    case Value::Type::String:
      return value.toString();
    case Value::Type::Timestamp:
      return value.toTimestamp().toDateTime();
    default:
      return {};
  }
}

// The gallery: ready photos and videos, newest first and, within one time, by id.
Query galleryQuery(fb::firestore::Firestore& firestore, const QString& circleId) {
  return firestore.collection(QStringLiteral("circles/%1/media").arg(circleId))
      .where(QStringLiteral("kind"), Query::Op::In, Value(ArrayValue{Value("image"), Value("video")}))
      .whereEqualTo(QStringLiteral("status"), Value("ready"))
      .orderBy(QStringLiteral("createdAt"), Query::Direction::Descending)
      .orderBy(FieldPath::documentId(), Query::Direction::Descending);
}

template <class T>
state::Stream<T> liveQuery(Query query, std::function<T(const QuerySnapshot&)> read) {
  return state::Stream<T>([query, read](state::StreamObserver<T> observer) {
    auto registration = std::make_shared<fb::firestore::ListenerRegistration>(query.addSnapshotListener(
        [observer, read](const QuerySnapshot& snapshot, const FirestoreException* error) {
          if (error) {
            if (observer.onError)
              observer.onError(std::make_exception_ptr(*error));
            return;
          }
          if (observer.onData)
            observer.onData(read(snapshot));
        }));
    return state::StreamSubscription([registration] { registration->remove(); });
  });
}

}  // namespace

// The address lookups by path: a running lookup is shared by every caller, a found address is kept, a failed
// one is dropped so the next question starts again. Waiters resume on a later event-loop turn.
class FirebaseMediaRepository::Lookups : public std::enable_shared_from_this<Lookups> {
 public:
  struct Entry {
    bool done = false;
    QString address;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;
  };

  class Awaiter {
   public:
    explicit Awaiter(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}
    bool await_ready() const noexcept { return entry_->done; }
    void await_suspend(std::coroutine_handle<> waiter) { entry_->waiters.push_back(waiter); }
    QString await_resume() const {
      if (entry_->error)
        std::rethrow_exception(entry_->error);
      return entry_->address;
    }

   private:
    std::shared_ptr<Entry> entry_;
  };

  std::shared_ptr<Entry> entryFor(const QString& path,
                                  const std::function<QCoro::Task<QString>(QString)>& lookUp) {
    if (auto found = entries_.value(path))
      return found;
    auto entry = std::make_shared<Entry>();
    entries_.insert(path, entry);
    // Runs on by itself; it keeps the entry, and only a weak hold on the table.
    run(weak_from_this(), entry, path, lookUp);
    return entry;
  }

 private:
  static QCoro::Task<void> run(std::weak_ptr<Lookups> table, std::shared_ptr<Entry> entry, QString path,
                               std::function<QCoro::Task<QString>(QString)> lookUp) {
    try {
      if (!lookUp)
        throw std::logic_error("no download-address lookup");
      entry->address = co_await lookUp(path);
    } catch (...) {
      entry->error = std::current_exception();
    }
    entry->done = true;
    if (entry->error) {
      if (auto owner = table.lock(); owner && owner->entries_.value(path) == entry)
        owner->entries_.remove(path);
    }
    for (auto waiter : std::exchange(entry->waiters, {}))
      QTimer::singleShot(0, [waiter] { waiter.resume(); });
  }

  QHash<QString, std::shared_ptr<Entry>> entries_;
};

FirebaseMediaRepository::FirebaseMediaRepository(Setup setup)
    : setup_(std::move(setup)), lookups_(std::make_shared<Lookups>()) {}

FirebaseMediaRepository::~FirebaseMediaRepository() = default;

QCoro::Task<QString> FirebaseMediaRepository::urlOf(QString path) {
  Lookups::Awaiter awaiter(lookups_->entryFor(path, setup_.lookUp));
  co_return co_await awaiter;
}

QVariantMap FirebaseMediaRepository::mediaFields(const QString& id, const MapValue& data) {
  QVariantMap fields;
  for (const auto& [key, value] : data)
    fields.insert(key, variantOf(value));
  fields.insert(QStringLiteral("id"), id);
  return fields;
}

std::vector<MediaItem> FirebaseMediaRepository::readMedia(
    const QuerySnapshot& snapshot, const std::function<void(QString, QString)>& skipped, ExactTimes* times) {
  std::vector<MediaItem> items;
  const auto documents = snapshot.documents();
  items.reserve(documents.size());
  for (const auto& document : documents) {
    const MapValue data = document.data();
    const auto created = data.find(QStringLiteral("createdAt"));
    if (created == data.end() || created->second.type() != Value::Type::Timestamp)
      continue;  // the server has not set its time yet
    try {
      items.push_back(MediaItem::fromFields(document.id(), mediaFields(document.id(), data)));
      if (times)
        times->insert(document.reference().path(), created->second.toTimestamp().toMicros());
    } catch (const std::exception& e) {
      // Another client version or a backend change: that one item stays out, the rest still shows.
      if (skipped)
        skipped(document.reference().path(), QString::fromUtf8(e.what()));
    }
  }
  return items;
}

state::Stream<MessageMedia> FirebaseMediaRepository::watchMessageMedia(QString circleId, QString messageId) {
  const Query query = setup_.firestore->collection(QStringLiteral("circles/%1/media").arg(circleId))
                          .whereEqualTo(QStringLiteral("messageId"), Value(messageId))
                          .limit(kMessageMediaMost);
  auto skipped = setup_.skipped;
  return liveQuery<MessageMedia>(query, [skipped](const QuerySnapshot& snapshot) {
    MessageMedia media;
    for (MediaItem& item : readMedia(snapshot, skipped))
      media.insert(item.id, std::move(item));
    return media;
  });
}

state::Stream<std::vector<MediaItem>> FirebaseMediaRepository::watchGallery(QString circleId) {
  auto skipped = setup_.skipped;
  auto times = galleryTimes_;
  return liveQuery<std::vector<MediaItem>>(
      galleryQuery(*setup_.firestore, circleId).limit(kGalleryPage),
      [skipped, times](const QuerySnapshot& snapshot) { return readMedia(snapshot, skipped, times.get()); });
}

QCoro::Task<std::vector<MediaItem>> FirebaseMediaRepository::loadGallery(QString circleId,
                                                                         GalleryCursor after) {
  // The item's time carries milliseconds while the stored one may carry microseconds: the exact time of an
  // item read here is used; for any other the cursor stands at the end of its millisecond, so an item of
  // that millisecond may be read again but is never skipped.
  const QString path = QStringLiteral("circles/%1/media/%2").arg(circleId, after.id);
  const qint64 micros = galleryTimes_->value(path, after.createdAt.toMSecsSinceEpoch() * 1000 + 999);
  const Query query = galleryQuery(*setup_.firestore, circleId)
                          .startAfter(ArrayValue{Value(Timestamp::fromMicros(micros)), Value(after.id)})
                          .limit(kGalleryPage);
  const QuerySnapshot snapshot = co_await query.get();
  co_return readMedia(snapshot, setup_.skipped, galleryTimes_.get());
}

QCoro::Task<void> FirebaseMediaRepository::discard(QString circleId, QString messageId,
                                                   QStringList mediaIds) {
  if (mediaIds.isEmpty())
    co_return;
  if (!setup_.functions)
    throw std::logic_error("discardMedia needs the callable functions");
  const QVariantMap payload{{QStringLiteral("circleId"), circleId},
                            {QStringLiteral("messageId"), messageId},
                            {QStringLiteral("mediaIds"), mediaIds}};
  const WindowsCallable discardMedia = setup_.functions->httpsCallable(QStringLiteral("discardMedia"));
  co_await discardMedia.call(payload);
}

}  // namespace larkspan
