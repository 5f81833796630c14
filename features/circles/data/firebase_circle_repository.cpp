/*
 * Reads circles from Firestore as live streams and changes them mostly through callable functions.
 * The watch methods wrap a snapshot listener in a stream, most of them through liveList(), and
 * turn documents into domain records. Changes to a circle go through call(), which checks the
 * reply and maps failures to circle failures. Archiving and muting are the exception: they update
 * the member's own inbox document directly.
 */
#include "features/circles/data/firebase_circle_repository.h"

#include "core/desktop/windows_functions.h"
#include "features/circles/domain/circle_failure.h"
#include "platform/firebase/firestore/api/firestore.h"
#include "platform/firebase/firestore/api/user_data.h"

#include <QJsonObject>

namespace larkspan {

namespace {

using fb::firestore::FirestoreException;
using fb::firestore::MapValue;
using fb::firestore::Query;
using fb::firestore::QuerySnapshot;
using fb::firestore::Value;

constexpr int kActivityLimit = 100;

// The document's data with "id" set to the document's id, whatever the data holds there.
MapValue withId(const fb::firestore::DocumentSnapshot& document) {
  MapValue data = document.data();
  data[QStringLiteral("id")] = document.id();
  return data;
}

template <class T>
void deliver(const state::StreamObserver<T>& observer, T value) {
  if (observer.onData)
    observer.onData(std::move(value));
}

void deliverError(const auto& observer, std::exception_ptr error) {
  if (observer.onError)
    observer.onError(std::move(error));
}

// One list per snapshot of the query, each document read by T::fromJson; a document that does not read
// fails that snapshot only.
template <class T>
state::Stream<std::vector<T>> liveList(Query query, bool confirmed = false) {
  // The listener is registered when someone listens, not when the stream is made. Each listener
  // gets its own registration, and cancelling the subscription removes it.
  return state::Stream<std::vector<T>>([query, confirmed](state::StreamObserver<std::vector<T>> observer) {
    // A confirmed stream needs metadata changes. When the server agrees with the cache, only
    // isFromCache changes, and without Include that snapshot would not be reported and the stream
    // would stay silent.
    const auto changes =
        confirmed ? fb::firestore::MetadataChanges::Include : fb::firestore::MetadataChanges::Exclude;
    auto registration = std::make_shared<fb::firestore::ListenerRegistration>(query.addSnapshotListener(
        changes, [observer, confirmed](const QuerySnapshot& snapshot, const FirestoreException* error) {
          if (error) {
            deliverError(observer, std::make_exception_ptr(*error));
            return;
          }
          // Confirmed streams hold back cached snapshots, so their first value is one the server
          // has answered for. The others deliver the cache at once.
          if (confirmed && snapshot.metadata().isFromCache())
            return;
          // The list is completed before it is delivered, so a document that fails halfway leaves
          // no partial list behind.
          std::vector<T> records;
          try {
            const auto documents = snapshot.documents();
            records.reserve(documents.size());
            for (const auto& document : documents)
              records.push_back(T::fromJson(withId(document)));
          } catch (...) {
            deliverError(observer, std::current_exception());
            return;
          }
          deliver(observer, std::move(records));
        }));
    return state::StreamSubscription([registration] { registration->remove(); });
  });
}

// The time comes from the server, not from the device's clock. Unarchiving writes an empty Value
// to the same field instead of leaving it out, since update() does not touch fields it is not
// given.
MapValue archivedField(bool archived) {
  return MapValue{
      {QStringLiteral("archivedAt"), archived ? fb::firestore::FieldValue::serverTimestamp() : Value()}};
}

MapValue mutedField(bool muted) {
  return MapValue{{QStringLiteral("muted"), muted}};
}

// createCircle must echo the circle id it was sent; the other functions must answer with ok set to
// the boolean true. A reply that is no object counts as an empty one and is refused, and so is an
// ok holding 1 or a string.
bool accepted(const QString& name, const QVariantMap& payload, const QJsonValue& result) {
  const QJsonObject map = result.isObject() ? result.toObject() : QJsonObject();
  if (name == QStringLiteral("createCircle")) {
    const QJsonValue circleId = map.value(QStringLiteral("circleId"));
    return circleId.isString() && circleId.toString() == payload.value(QStringLiteral("circleId")).toString();
  }
  return map.value(QStringLiteral("ok")) == QJsonValue(true);
}

}  // namespace

FirebaseCircleRepository::FirebaseCircleRepository(std::shared_ptr<fb::firestore::Firestore> firestore,
                                                   std::shared_ptr<WindowsFunctions> functions)
    : firestore_(std::move(firestore)), functions_(std::move(functions)) {}

// Newest change first. Firestore leaves out documents that lack the ordered field, so an inbox
// entry without updatedAt does not appear.
state::Stream<std::vector<CircleInbox>> FirebaseCircleRepository::watchInbox(QString uid, bool confirmed) {
  return liveList<CircleInbox>(firestore_->collection(QStringLiteral("users/%1/circles").arg(uid))
                                   .orderBy(QStringLiteral("updatedAt"), Query::Direction::Descending),
                               confirmed);
}

state::Stream<std::vector<CircleInvitation>> FirebaseCircleRepository::watchInvitations(QString uid) {
  return liveList<CircleInvitation>(
      firestore_->collection(QStringLiteral("users/%1/circleInvitations").arg(uid))
          .orderBy(QStringLiteral("createdAt"), Query::Direction::Descending));
}

// Follows the same rules as liveList() for a single document. A missing circle is a value,
// nullopt, and not an error, so listeners can tell it from a failed read.
state::Stream<std::optional<Circle>> FirebaseCircleRepository::watchCircle(QString circleId, bool confirmed) {
  auto document = firestore_->collection(QStringLiteral("circles")).document(circleId);
  return state::Stream<std::optional<Circle>>([document, confirmed](
                                                  state::StreamObserver<std::optional<Circle>> observer) {
    const auto changes =
        confirmed ? fb::firestore::MetadataChanges::Include : fb::firestore::MetadataChanges::Exclude;
    auto registration = std::make_shared<fb::firestore::ListenerRegistration>(document.addSnapshotListener(
        changes, [observer, confirmed](const fb::firestore::DocumentSnapshot& snapshot,
                                       const FirestoreException* error) {
          if (error) {
            deliverError(observer, std::make_exception_ptr(*error));
            return;
          }
          if (confirmed && snapshot.metadata().isFromCache())
            return;
          std::optional<Circle> circle;
          // A document that does not parse is reported as an error, but the registration stays, so
          // a later snapshot can deliver a good value.
          try {
            if (snapshot.exists())
              circle = Circle::fromJson(withId(snapshot));
          } catch (...) {
            deliverError(observer, std::current_exception());
            return;
          }
          deliver(observer, std::move(circle));
        }));
    return state::StreamSubscription([registration] { registration->remove(); });
  });
}

state::Stream<std::vector<CircleMember>> FirebaseCircleRepository::watchMembers(QString circleId,
                                                                                bool confirmed) {
  return liveList<CircleMember>(firestore_->collection(QStringLiteral("circles/%1/members").arg(circleId))
                                    .orderBy(QStringLiteral("joinedAt")),
                                confirmed);
}

// Keeps to the newest 100 entries; as new ones arrive, the oldest drop out of the list.
state::Stream<std::vector<CircleActivity>> FirebaseCircleRepository::watchActivity(QString circleId) {
  return liveList<CircleActivity>(firestore_->collection(QStringLiteral("circles/%1/activity").arg(circleId))
                                      .orderBy(QStringLiteral("createdAt"), Query::Direction::Descending)
                                      .limit(kActivityLimit));
}

// The one path for callable functions. A refused reply is thrown inside the try, so it takes the
// same way through circleFailureFor() as a network or function error, and callers see only mapped
// failures.
QCoro::Task<void> FirebaseCircleRepository::call(QString name, QVariantMap payload) {
  std::exception_ptr failure;
  try {
    const WindowsCallable callable = functions_->httpsCallable(name);
    const QJsonValue result = co_await callable.call(QVariant(payload));
    if (accepted(name, payload, result))
      co_return;
    throw CircleFormatException(QStringLiteral("Invalid circle response"));
  } catch (...) {
    failure = std::current_exception();
  }
  throw circleFailureFor(failure);
}

// The caller chooses the circle id, and accepted() compares the reply with it. direct is added
// only when true, so an ordinary circle's payload has no such key.
QCoro::Task<void> FirebaseCircleRepository::create(QString circleId, QString name, QStringList memberUids,
                                                   bool direct) {
  QVariantMap payload{{QStringLiteral("circleId"), circleId},
                      {QStringLiteral("name"), name},
                      {QStringLiteral("memberUids"), memberUids}};
  if (direct)
    payload.insert(QStringLiteral("direct"), true);
  co_await call(QStringLiteral("createCircle"), payload);
}

QCoro::Task<void> FirebaseCircleRepository::addMembers(QString circleId, QString operationId,
                                                       QStringList uids) {
  const QVariantMap payload{{QStringLiteral("circleId"), circleId},
                            {QStringLiteral("operationId"), operationId},
                            {QStringLiteral("uids"), uids}};
  co_await call(QStringLiteral("addMembers"), payload);
}

QCoro::Task<void> FirebaseCircleRepository::rename(QString circleId, QString name, QString operationId) {
  const QVariantMap payload{{QStringLiteral("circleId"), circleId},
                            {QStringLiteral("operationId"), operationId},
                            {QStringLiteral("name"), name}};
  co_await call(QStringLiteral("renameCircle"), payload);
}

// Callable payloads are JSON, so the bytes go as base64 text, which is a third larger: 3 bytes
// become 4 characters. Without a photo the key is still sent, with a null value, which differs
// from the empty string that an empty array would give.
QCoro::Task<void> FirebaseCircleRepository::setPhoto(QString circleId, QString operationId,
                                                     std::optional<QByteArray> photo) {
  const QVariantMap payload{
      {QStringLiteral("circleId"), circleId},
      {QStringLiteral("operationId"), operationId},
      {QStringLiteral("photo"), photo ? QVariant(QString::fromLatin1(photo->toBase64())) : QVariant()}};
  co_await call(QStringLiteral("setCirclePhoto"), payload);
}

QCoro::Task<void> FirebaseCircleRepository::leave(QString circleId, QString operationId) {
  const QVariantMap payload{{QStringLiteral("circleId"), circleId},
                            {QStringLiteral("operationId"), operationId}};
  co_await call(QStringLiteral("leaveCircle"), payload);
}

QCoro::Task<void> FirebaseCircleRepository::respondToInvitation(QString circleId, QString invitationId,
                                                                QString operationId, bool accept) {
  const QVariantMap payload{{QStringLiteral("circleId"), circleId},
                            {QStringLiteral("invitationId"), invitationId},
                            {QStringLiteral("operationId"), operationId},
                            {QStringLiteral("accept"), accept}};
  co_await call(QStringLiteral("respondToCircleInvitation"), payload);
}

// Bypasses call(), so a failure reaches the caller as Firestore raised it. update() also fails
// when the inbox document does not exist, so this cannot create one by accident.
QCoro::Task<void> FirebaseCircleRepository::setArchived(QString uid, QString circleId, bool archived) {
  const auto document = firestore_->document(QStringLiteral("users/%1/circles/%2").arg(uid, circleId));
  const MapValue fields = archivedField(archived);
  co_await document.update(fields);
}

// Writes the same document as setArchived() but names a different field, so neither call
// overwrites the other's setting.
QCoro::Task<void> FirebaseCircleRepository::setMuted(QString uid, QString circleId, bool muted) {
  const auto document = firestore_->document(QStringLiteral("users/%1/circles/%2").arg(uid, circleId));
  const MapValue fields = mutedField(muted);
  co_await document.update(fields);
}

}  // namespace larkspan
