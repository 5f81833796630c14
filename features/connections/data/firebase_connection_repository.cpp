/*
 * Reads connections, requests and blocks as live Firestore queries and makes every change through
 * callable functions. The watch methods share watchList, which turns snapshots into typed lists.
 * The changes go through call, and a static reader then checks the returned map before the task
 * completes. Failures on both paths are passed through connectionFailureFor, so callers deal with
 * one kind of error.
 */
#include "features/connections/data/firebase_connection_repository.h"

#include "core/desktop/windows_functions.h"
#include "features/connections/domain/connection_failure.h"
#include "platform/firebase/firestore/api/firestore.h"

#include <QJsonArray>

namespace larkspan {

namespace {

using fb::firestore::MapValue;
using fb::firestore::Query;

// A callable result as the readers take it: a map, or an empty map for anything else.
QJsonObject resultMap(const QJsonValue& result) {
  // A result of the wrong shape is not refused here. The empty map makes the reader that follows
  // find its field missing and decide.
  return result.isObject() ? result.toObject() : QJsonObject();
}

// Each snapshot as the whole list, read document by document in the snapshot's order with "id" set to the
// document id; one unreadable document fails the snapshot. Every error arrives as a ConnectionFailure.
template <class T>
state::Stream<QList<T>> watchList(Query query) {
  // The query is captured by value because the listener is added only when someone subscribes, by
  // which time the caller's query is gone.
  return state::Stream<QList<T>>([query](state::StreamObserver<QList<T>> observer) {
    auto registration = std::make_shared<fb::firestore::ListenerRegistration>(
        query.addSnapshotListener([observer](const fb::firestore::QuerySnapshot& snapshot,
                                             const fb::firestore::FirestoreException* error) {
          // Holds the observer by reference, so it must not outlive this one callback.
          auto fail = [&observer](std::exception_ptr cause) {
            if (observer.onError)
              observer.onError(std::make_exception_ptr(connectionFailureFor(cause)));
          };
          if (error) {
            fail(std::make_exception_ptr(*error));
            return;
          }
          QList<T> list;
          try {
            for (const auto& document : snapshot.documents()) {
              MapValue data = document.data();
              // Set after the data is read, so the document's own id wins over any "id" field
              // stored in it.
              data[QStringLiteral("id")] = document.id();
              list.append(T::fromJson(data));
            }
          } catch (...) {
            // Nothing of the partly read list is delivered. The listener stays registered, so a
            // later snapshot that reads well still arrives.
            fail(std::current_exception());
            return;
          }
          if (observer.onData)
            observer.onData(std::move(list));
        }));
    return state::StreamSubscription([registration] { registration->remove(); });
  });
}

// A stream that fails with invalidPerson without any query being made; it keeps the error on the
// stream, where watchers already expect it, instead of throwing from the watch call.
template <class T>
state::Stream<QList<T>> refused() {
  return state::Stream<QList<T>>::failing(
      std::make_exception_ptr(ConnectionFailure(ConnectionFailureCode::invalidPerson)));
}

[[noreturn]] void invalid(const char* message) {
  throw ConnectionFormatException(QString::fromLatin1(message));
}

}  // namespace

FirebaseConnectionRepository::FirebaseConnectionRepository(
    std::shared_ptr<fb::firestore::Firestore> firestore, std::shared_ptr<WindowsFunctions> functions)
    : firestore_(std::move(firestore)), functions_(std::move(functions)) {}

state::Stream<QList<Connection>> FirebaseConnectionRepository::watchConnections(QString uid) {
  // The uid becomes a segment of the path, so it is checked first: "a/b" would give
  // users/a/b/connections, which is a different path.
  if (!isDocumentId(uid))
    return refused<Connection>();
  return watchList<Connection>(firestore_->collection(QStringLiteral("users/%1/connections").arg(uid)));
}

// The uid is compared as a field value here and is not part of a path, so it needs no id check.
state::Stream<QList<ConnectionRequest>> FirebaseConnectionRepository::watchIncoming(QString uid) {
  return watchList<ConnectionRequest>(firestore_->collection(QStringLiteral("connectionRequests"))
                                          .whereEqualTo(QStringLiteral("toUid"), uid)
                                          .whereEqualTo(QStringLiteral("status"), QStringLiteral("pending")));
}

// A request drops out of this list when `senderVisible` is false or absent, even while it is still
// pending, because an equality filter matches only documents that have the field.
state::Stream<QList<ConnectionRequest>> FirebaseConnectionRepository::watchOutgoing(QString uid) {
  return watchList<ConnectionRequest>(firestore_->collection(QStringLiteral("connectionRequests"))
                                          .whereEqualTo(QStringLiteral("fromUid"), uid)
                                          .whereEqualTo(QStringLiteral("senderVisible"), true)
                                          .whereEqualTo(QStringLiteral("status"), QStringLiteral("pending")));
}

state::Stream<QList<BlockedPerson>> FirebaseConnectionRepository::watchBlocked(QString uid) {
  if (!isDocumentId(uid))
    return refused<BlockedPerson>();
  return watchList<BlockedPerson>(firestore_->collection(QStringLiteral("users/%1/blocks").arg(uid)));
}

// The exception is carried out of the handler and translated in one place, so a caller sees a
// ConnectionFailure whatever went wrong in the call. The result's contents are not judged here.
QCoro::Task<QJsonObject> FirebaseConnectionRepository::call(QString name, QVariantMap payload) {
  std::exception_ptr error;
  try {
    const QJsonValue result = co_await functions_->httpsCallable(name).call(payload);
    co_return resultMap(result);
  } catch (...) {
    error = std::current_exception();
  }
  throw connectionFailureFor(error);
}

// Only the boolean true passes. A missing field, the number 1 or the text "true" is refused, as is
// the empty map that stands for a result of the wrong shape.
void FirebaseConnectionRepository::readAcknowledgement(const QJsonObject& result) {
  if (result.value(QStringLiteral("ok")) != QJsonValue(true))
    invalid("Invalid connection response");
}

void FirebaseConnectionRepository::readInvitation(const QJsonObject& result) {
  if (result.value(QStringLiteral("queued")) != QJsonValue(true))
    invalid("Invalid invitation response");
}

// A missing or null match is the normal answer for nobody found. Anything else is read as a
// person, with a non-map reaching fromJson as an empty map.
std::optional<ContactMatch> FirebaseConnectionRepository::readLookup(const QJsonObject& result) {
  const QJsonValue match = result.value(QStringLiteral("match"));
  if (match.isUndefined() || match.isNull())
    return std::nullopt;
  return ContactMatch::fromJson(resultMap(match));
}

// An empty list is a valid answer, but a missing one is refused, so that a malformed response is
// not mistaken for no matches. If fromJson refuses one entry, the whole list is lost.
QList<ContactMatch> FirebaseConnectionRepository::readMatches(const QJsonObject& result) {
  const QJsonValue matches = result.value(QStringLiteral("matches"));
  if (!matches.isArray())
    invalid("matchContacts: matches is not a list");
  QList<ContactMatch> list;
  for (const QJsonValue& each : matches.toArray())
    list.append(ContactMatch::fromJson(resultMap(each)));
  return list;
}

// Reads a result with `reader`, any refusal of the reader becoming a ConnectionFailure.
template <class Reader>
auto readWith(Reader reader, const QJsonObject& result) {
  // Returning the call directly also works for readers that return void, so acknowledgements and
  // typed results share this helper.
  try {
    return reader(result);
  } catch (...) {
    throw connectionFailureFor(std::current_exception());
  }
}

// Shared by the changes that report nothing but success. Name and payload are taken by value, so
// the coroutine owns them while suspended and the methods below can return its task without being
// coroutines themselves.
QCoro::Task<void> FirebaseConnectionRepository::acknowledged(QString name, QVariantMap payload) {
  const QJsonObject result = co_await call(std::move(name), std::move(payload));
  readWith(readAcknowledgement, result);
}

QCoro::Task<ConnectionRequestResult> FirebaseConnectionRepository::sendConnectionRequest(
    QString toUid, ConnectionSource source) {
  // The source travels as its text form from toString, not as the enum's number.
  const QVariantMap payload{{QStringLiteral("toUid"), toUid}, {QStringLiteral("source"), toString(source)}};
  const QJsonObject result = co_await call(QStringLiteral("sendConnectionRequest"), payload);
  co_return readWith(ConnectionRequestResult::fromJson, result);
}

QCoro::Task<void> FirebaseConnectionRepository::respondToRequest(QString requestId, bool accept) {
  return acknowledged(
      QStringLiteral("respondToRequest"),
      QVariantMap{{QStringLiteral("requestId"), requestId}, {QStringLiteral("accept"), accept}});
}

QCoro::Task<void> FirebaseConnectionRepository::cancelConnectionRequest(QString requestId) {
  return acknowledged(QStringLiteral("cancelConnectionRequest"),
                      QVariantMap{{QStringLiteral("requestId"), requestId}});
}

QCoro::Task<void> FirebaseConnectionRepository::removeConnection(QString otherUid) {
  return acknowledged(QStringLiteral("removeConnection"),
                      QVariantMap{{QStringLiteral("otherUid"), otherUid}});
}

QCoro::Task<void> FirebaseConnectionRepository::blockPerson(QString otherUid) {
  return acknowledged(QStringLiteral("blockPerson"), QVariantMap{{QStringLiteral("otherUid"), otherUid}});
}

QCoro::Task<void> FirebaseConnectionRepository::unblockPerson(QString otherUid) {
  return acknowledged(QStringLiteral("unblockPerson"), QVariantMap{{QStringLiteral("otherUid"), otherUid}});
}

QCoro::Task<void> FirebaseConnectionRepository::claimInvites() {
  return acknowledged(QStringLiteral("claimInvites"), QVariantMap());
}

QCoro::Task<void> FirebaseConnectionRepository::inviteByEmail(QString email, QString inviteId) {
  const QVariantMap payload{{QStringLiteral("email"), email}, {QStringLiteral("inviteId"), inviteId}};
  const QJsonObject result = co_await call(QStringLiteral("inviteByEmail"), payload);
  // This function confirms with `queued` and not `ok`, so it needs its own reader and cannot go
  // through acknowledged.
  readWith(readInvitation, result);
}

QCoro::Task<std::optional<ContactMatch>> FirebaseConnectionRepository::findPersonByEmail(QString emailHash) {
  // The address itself is not a parameter: the caller passes a hash that is already computed, and
  // it is sent unchanged.
  const QVariantMap payload{{QStringLiteral("emailHash"), emailHash}};
  const QJsonObject result = co_await call(QStringLiteral("findPersonByEmail"), payload);
  co_return readWith(readLookup, result);
}

QCoro::Task<QList<ContactMatch>> FirebaseConnectionRepository::matchContacts(QStringList hashes) {
  const QVariantMap payload{{QStringLiteral("hashes"), hashes}};
  const QJsonObject result = co_await call(QStringLiteral("matchContacts"), payload);
  co_return readWith(readMatches, result);
}

}  // namespace larkspan
