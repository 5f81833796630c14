/*
 * Streams events and answers out of the document database and writes the signed-in member's own. A
 * watch method wraps a query or document in a stream, whose snapshot listener turns each snapshot
 * into domain values and is removed through the subscription. Listener errors and malformed events
 * go to the observer's error callback. A write first asks for the current uid, then sends a
 * document whose time the server fills in; until that time arrives, the readers pass over the
 * document.
 */
#include "features/events/data/firebase_event_repository.h"

#include "platform/firebase/firestore/api/firestore.h"
#include "platform/firebase/firestore/api/user_data.h"

namespace larkspan {

namespace {

using fb::firestore::DocumentSnapshot;
using fb::firestore::FirestoreException;
using fb::firestore::MapValue;
using fb::firestore::QuerySnapshot;
using fb::firestore::Value;

// False for an absent field and for one of another type, null included, so after a true result the
// timestamp can be read without a further check.
bool isTimestamp(const MapValue& data, const char* field) {
  auto it = data.find(QString::fromLatin1(field));
  return it != data.end() && it->second.type() == Value::Type::Timestamp;
}

// Whether the document is left out for now: no start time, or a creation time that is the member's own
// write still waiting for the server (it reads as null until the server's copy arrives).
bool skipped(const DocumentSnapshot& document, const MapValue& data) {
  if (!isTimestamp(data, "startsAt"))
    return true;
  // Both conditions count: a document with no write pending and no createdAt is not skipped, so
  // fromJson throws and the stream reports an error.
  return document.metadata().hasPendingWrites() && !isTimestamp(data, "createdAt");
}

// An observer may have no data callback; the value is then dropped.
template <class T>
void deliver(const state::StreamObserver<T>& observer, T value) {
  if (observer.onData)
    observer.onData(std::move(value));
}

void deliverError(const auto& observer, std::exception_ptr error) {
  if (observer.onError)
    observer.onError(std::move(error));
}

// One list of events per snapshot of the query, with parentId as given.
state::Stream<std::vector<CircleEvent>> liveEvents(fb::firestore::Query query, QString parentId) {
  return state::Stream<std::vector<CircleEvent>>(
      [query, parentId](state::StreamObserver<std::vector<CircleEvent>> observer) {
        // The cancel function below shares ownership of the registration, which keeps it at hand
        // until it is removed.
        auto registration = std::make_shared<fb::firestore::ListenerRegistration>(query.addSnapshotListener(
            [observer, parentId](const QuerySnapshot& snapshot, const FirestoreException* error) {
              if (error) {
                deliverError(observer, std::make_exception_ptr(*error));
                return;
              }
              std::vector<CircleEvent> events;
              // A snapshot is delivered whole or not at all. If the second of three documents has
              // a number as its title, the event already read from the first is discarded and the
              // observer gets just the error. Catching here also keeps the exception out of the
              // listener's caller.
              try {
                for (const auto& document : snapshot.documents()) {
                  const MapValue data = document.data();
                  if (!skipped(document, data))
                    events.push_back(CircleEvent::fromJson(document.id(), parentId, data));
                }
              } catch (...) {
                deliverError(observer, std::current_exception());
                return;
              }
              deliver(observer, std::move(events));
            }));
        return state::StreamSubscription([registration] { registration->remove(); });
      });
}

// Stores empty text as null, which the event reader turns into none instead of an empty string.
Value optionalText(const QString& text) {
  return text.isEmpty() ? Value() : Value(text);
}

}  // namespace

FirebaseEventRepository::FirebaseEventRepository(std::shared_ptr<fb::firestore::Firestore> firestore,
                                                 CurrentUid currentUid)
    : firestore_(std::move(firestore)), currentUid_(std::move(currentUid)) {}

// The query does the sorting and liveEvents keeps its order. Firestore leaves documents without
// the ordering field out of such a query, so the startsAt test in skipped matters for fields of
// another type.
state::Stream<std::vector<CircleEvent>> FirebaseEventRepository::watchCircleEvents(QString circleId) {
  return liveEvents(firestore_->collection(QStringLiteral("circles/%1/events").arg(circleId))
                        .orderBy(QStringLiteral("startsAt")),
                    circleId);
}

state::Stream<std::vector<CircleEvent>> FirebaseEventRepository::watchMyEvents(QString uid) {
  return liveEvents(
      firestore_->collection(QStringLiteral("users/%1/events").arg(uid)).orderBy(QStringLiteral("startsAt")),
      uid);
}

// The stream gives none both for a document that does not exist and for one that is skipped for
// now; a malformed one arrives as an error instead.
state::Stream<std::optional<CircleEvent>> FirebaseEventRepository::watchEvent(QString circleId,
                                                                              QString eventId) {
  auto document = firestore_->document(QStringLiteral("circles/%1/events/%2").arg(circleId, eventId));
  return state::Stream<std::optional<CircleEvent>>(
      [document, circleId](state::StreamObserver<std::optional<CircleEvent>> observer) {
        auto registration =
            std::make_shared<fb::firestore::ListenerRegistration>(document.addSnapshotListener(
                [observer, circleId](const DocumentSnapshot& snapshot, const FirestoreException* error) {
                  if (error) {
                    deliverError(observer, std::make_exception_ptr(*error));
                    return;
                  }
                  std::optional<CircleEvent> event;
                  try {
                    const MapValue data = snapshot.data();
                    if (snapshot.exists() && !skipped(snapshot, data))
                      event = CircleEvent::fromJson(snapshot.id(), circleId, data);
                  } catch (...) {
                    deliverError(observer, std::current_exception());
                    return;
                  }
                  deliver(observer, std::move(event));
                }));
        return state::StreamSubscription([registration] { registration->remove(); });
      });
}

state::Stream<EventRsvps> FirebaseEventRepository::watchRsvps(QString circleId, QString eventId) {
  auto query = firestore_->collection(QStringLiteral("circles/%1/events/%2/rsvps").arg(circleId, eventId));
  // Copied so that the stream holds no reference to this repository and can outlive it.
  const CurrentUid currentUid = currentUid_;
  return state::Stream<EventRsvps>([query, currentUid](state::StreamObserver<EventRsvps> observer) {
    auto registration = std::make_shared<fb::firestore::ListenerRegistration>(query.addSnapshotListener(
        [observer, currentUid](const QuerySnapshot& snapshot, const FirestoreException* error) {
          if (error) {
            deliverError(observer, std::make_exception_ptr(*error));
            return;
          }
          // Asked at each snapshot, not once per stream. Without an account the answers are still
          // delivered, with no own answer marked.
          const std::optional<QString> me = currentUid ? currentUid() : std::nullopt;
          std::vector<Rsvp> answers;
          std::optional<RsvpStatus> mine;
          for (const auto& document : snapshot.documents()) {
            const MapValue data = document.data();
            auto status = data.find(QStringLiteral("status"));
            if (status == data.end() || status->second.type() != Value::Type::String)
              continue;
            const auto named = rsvpStatusNamed(status->second.toString());
            // Unlike a malformed event, an unreadable answer is left out and the rest still
            // arrive. This includes a fresh answer whose server time is still null: it counts
            // neither in the list nor as the member's own until that time is there.
            if (!named || !isTimestamp(data, "at"))
              continue;
            answers.push_back(
                Rsvp{.uid = document.id(),
                     .status = *named,
                     .at = DateTime::fromTimestamp(data.at(QStringLiteral("at")).toTimestamp())});
            // The document id decides whose answer this is; the stored uid field is not read.
            if (me && document.id() == *me)
              mine = *named;
          }
          deliver(observer, EventRsvps(std::move(answers), mine));
        }));
    return state::StreamSubscription([registration] { registration->remove(); });
  });
}

// Throws when there is no account or no callback to ask. The writers call it first, so nothing is
// sent in that case, and the exception reaches whoever awaits their task.
QString FirebaseEventRepository::signedInUid() const {
  const auto uid = currentUid_ ? currentUid_() : std::nullopt;
  if (!uid)
    throw SignedOutException(QStringLiteral("No account is signed in."));
  return *uid;
}

QCoro::Task<void> FirebaseEventRepository::rsvp(QString circleId, QString eventId,
                                                std::optional<RsvpStatus> status) {
  const QString uid = signedInUid();
  // The uid names the document, so a member has one answer per event: going followed by maybe
  // addresses the same document twice. Passing no status removes it.
  const auto document =
      firestore_->document(QStringLiteral("circles/%1/events/%2/rsvps/%3").arg(circleId, eventId, uid));
  if (!status) {
    co_await document.removeOrHoldOffline();
    co_return;
  }
  const MapValue answer{{QStringLiteral("uid"), uid},
                        {QStringLiteral("status"), wireName(*status)},
                        {QStringLiteral("at"), fb::firestore::FieldValue::serverTimestamp()}};
  co_await document.setOrHoldOffline(answer);
}

QCoro::Task<void> FirebaseEventRepository::createEvent(QString circleId, QString eventId, EventKind kind,
                                                       QString title, DateTime startsAt, DateTime endsAt,
                                                       QString place) {
  const QString uid = signedInUid();
  const auto document = firestore_->document(QStringLiteral("circles/%1/events/%2").arg(circleId, eventId));
  // The field names and types must match what CircleEvent::fromJson reads. The caller picks the
  // event id, so repeating a call with the same id addresses the same document and adds no second
  // event. A place of blanks is trimmed to empty and stored as null.
  const MapValue event{{QStringLiteral("kind"), wireName(kind)},
                       {QStringLiteral("title"), title.trimmed()},
                       {QStringLiteral("startsAt"), startsAt.toTimestamp()},
                       {QStringLiteral("endsAt"), endsAt.toTimestamp()},
                       {QStringLiteral("place"), optionalText(place.trimmed())},
                       {QStringLiteral("hostUid"), uid},
                       {QStringLiteral("recurrence"), Value()},
                       {QStringLiteral("circleId"), Value()},
                       {QStringLiteral("createdAt"), fb::firestore::FieldValue::serverTimestamp()}};
  co_await document.setOrHoldOffline(event);
}

QCoro::Task<void> FirebaseEventRepository::createMyEvent(QString eventId, DateTime startsAt, QString title) {
  const QString uid = signedInUid();
  const auto document = firestore_->document(QStringLiteral("users/%1/events/%2").arg(uid, eventId));
  // The path and hostUid both use the signed-in uid, so the event shows up in watchMyEvents for
  // that uid. A yearly date has no end and no place; both are stored as null, which fromJson
  // accepts for these fields.
  const MapValue event{{QStringLiteral("kind"), wireName(EventKind::recurring)},
                       {QStringLiteral("title"), title.trimmed()},
                       {QStringLiteral("startsAt"), startsAt.toTimestamp()},
                       {QStringLiteral("endsAt"), Value()},
                       {QStringLiteral("place"), Value()},
                       {QStringLiteral("hostUid"), uid},
                       {QStringLiteral("recurrence"), QStringLiteral("yearly")},
                       {QStringLiteral("circleId"), Value()},
                       {QStringLiteral("createdAt"), fb::firestore::FieldValue::serverTimestamp()}};
  co_await document.setOrHoldOffline(event);
}

}  // namespace larkspan
