/*
 * Turns invite operations into callable function calls and streams a member's invite links from
 * Firestore. A call goes out through run_, its JSON reply is awaited and read by a small
 * coroutine, and guardInviteCall wraps the whole, so failures of the call and of the parsing reach
 * the caller as InviteFailure unless they are programming faults. The link stream bypasses that
 * chain: it sets up a snapshot listener, reports errors through the observer and removes the
 * listener when the subscription is cancelled.
 */
#include "features/invites/data/firebase_invite_repository.h"

#include "core/desktop/windows_functions.h"
#include "features/invites/domain/invite_callable.h"
#include "features/invites/domain/invite_fields.h"
#include "features/invites/domain/invite_limits.h"
#include "features/invites/domain/membership_repository.h"
#include "platform/firebase/firestore/api/firestore.h"

namespace larkspan {

namespace {

// The closure shares ownership of functions and uses it only before the wait; callable, name and
// payload live in the coroutine's own frame while the reply is pending.
InviteCallableRunner runnerOver(std::shared_ptr<WindowsFunctions> functions) {
  return [functions = std::move(functions)](QString name, QVariantMap payload) -> QCoro::Task<QJsonValue> {
    const WindowsCallable callable = functions->httpsCallable(std::move(name));
    co_return co_await callable.call(QVariant(payload));
  };
}

// Taking the task by value keeps it in this coroutine's frame until the reply arrives. Parsing
// happens after the wait and inside the guarded task, so a malformed reply surfaces as a failure
// of that task.
QCoro::Task<InviteAllowance> readAllowance(QCoro::Task<QJsonValue> reply) {
  const QJsonValue data = co_await std::move(reply);
  co_return parseCallable(data, &InviteAllowance::fromJson);
}

QCoro::Task<InvitePreview> readPreview(QCoro::Task<QJsonValue> reply) {
  const QJsonValue data = co_await std::move(reply);
  co_return parseCallable(data, &InvitePreview::fromJson);
}

QCoro::Task<InviteSeat> readSeat(QCoro::Task<QJsonValue> reply) {
  const QJsonValue data = co_await std::move(reply);
  co_return parseCallable(data, &InviteSeat::fromJson);
}

QCoro::Task<InviteJoinResult> readJoinResult(QCoro::Task<QJsonValue> reply) {
  const QJsonValue data = co_await std::move(reply);
  co_return parseCallable(data, &InviteJoinResult::fromJson);
}

QCoro::Task<void> ignoreResult(QCoro::Task<QJsonValue> reply) {
  co_await std::move(reply);
}

InviteLink readCreatedLink(const fb::firestore::MapValue& result) {
  const auto link = result.find(QStringLiteral("link"));
  // The reply nests the link under "link". This exception is one of the reader faults that
  // parseCallable reports as "bad-response".
  if (link == result.end() || link->second.type() != fb::firestore::Value::Type::Map)
    throw InviteFormatException(QStringLiteral("\"link\" is missing"));
  return InviteLink::fromJson(link->second.toMap());
}

QCoro::Task<InviteLink> readCreated(QCoro::Task<QJsonValue> reply, bool anonymous) {
  const QJsonValue data = co_await std::move(reply);
  InviteLink link = parseCallable(data, &readCreatedLink);
  // A link that comes back non-anonymous after an anonymous one was requested is reported as a
  // failure instead of being handed out; the reverse mismatch passes.
  if (anonymous && !link.anonymous)
    throw InviteFailure(InviteFailureCode::unknown);
  co_return link;
}

// A coroutine, so that previewInviteLink, which is an ordinary function, can return a finished
// task without making a call.
QCoro::Task<InvitePreview> unusablePreview() {
  co_return InvitePreview::unusable();
}

std::vector<InviteLink> linksOf(const fb::firestore::QuerySnapshot& snapshot) {
  std::vector<InviteLink> links;
  for (const fb::firestore::DocumentSnapshot& document : snapshot.documents()) {
    fb::firestore::MapValue fields = document.data();
    // The document's own id is set as linkId, replacing any stored field of that name, before
    // fromJson reads the map.
    fields[QStringLiteral("linkId")] = document.id();
    links.push_back(InviteLink::fromJson(fields));
  }
  return links;
}

}  // namespace

FirebaseInviteRepository::FirebaseInviteRepository(std::shared_ptr<WindowsFunctions> functions,
                                                   std::shared_ptr<fb::firestore::Firestore> firestore)
    : FirebaseInviteRepository(runnerOver(std::move(functions)), std::move(firestore)) {}

FirebaseInviteRepository::FirebaseInviteRepository(InviteCallableRunner run,
                                                   std::shared_ptr<fb::firestore::Firestore> firestore)
    : run_(std::move(run)), firestore_(std::move(firestore)) {}

QCoro::Task<QJsonValue> FirebaseInviteRepository::call(QString name, QVariantMap payload) {
  return run_(std::move(name), std::move(payload));
}

QCoro::Task<InviteAllowance> FirebaseInviteRepository::getInviteAllowance() {
  return guardInviteCall(readAllowance(call(QStringLiteral("getInviteAllowance"), {})));
}

QCoro::Task<InvitePreview> FirebaseInviteRepository::previewInviteLink(QString token) {
  // A token of the wrong shape costs no call and gives an unusable preview, not an error.
  if (!isInviteTokenShape(token))
    return unusablePreview();
  return guardInviteCall(
      readPreview(call(QStringLiteral("previewInviteLink"), {{QStringLiteral("token"), token}})));
}

QCoro::Task<InviteSeat> FirebaseInviteRepository::startInviteSignup(QString token) {
  return guardInviteCall(
      readSeat(call(QStringLiteral("startInviteSignup"), {{QStringLiteral("token"), token}})));
}

QCoro::Task<InviteJoinResult> FirebaseInviteRepository::completeInviteSignup() {
  return guardInviteCall(readJoinResult(call(QStringLiteral("completeInviteSignup"), {})));
}

// Only the reply's content is dropped; a failed call still fails the returned task.
QCoro::Task<void> FirebaseInviteRepository::abandonInviteSignup() {
  return guardInviteCall(ignoreResult(call(QStringLiteral("abandonInviteSignup"), {})));
}

QCoro::Task<InviteLink> FirebaseInviteRepository::createInviteLink(QString linkId, qint64 cap,
                                                                   bool anonymous) {
  QVariantMap payload{{QStringLiteral("linkId"), linkId}, {QStringLiteral("cap"), cap}};
  // The key is sent only when true; the flag also goes to readCreated, which checks it against the
  // link that comes back.
  if (anonymous)
    payload.insert(QStringLiteral("anonymous"), true);
  return guardInviteCall(readCreated(call(QStringLiteral("createInviteLink"), payload), anonymous));
}

QCoro::Task<void> FirebaseInviteRepository::revokeInviteLink(QString linkId) {
  return guardInviteCall(
      ignoreResult(call(QStringLiteral("revokeInviteLink"), {{QStringLiteral("linkId"), linkId}})));
}

QCoro::Task<void> FirebaseInviteRepository::sendInviteEmail(QString linkId, QString email) {
  return guardInviteCall(
      ignoreResult(call(QStringLiteral("sendInviteEmail"),
                        {{QStringLiteral("linkId"), linkId}, {QStringLiteral("email"), email}})));
}

state::Stream<std::vector<InviteLink>> FirebaseInviteRepository::watchInviteLinks(QString uid) {
  using Links = std::vector<InviteLink>;
  // Checked first because uid becomes a path segment below; the failure arrives through the
  // stream, not as a throw.
  if (!isDocumentId(uid)) {
    return state::Stream<Links>::failing(
        std::make_exception_ptr(InviteFailure(InviteFailureCode::unknown, QStringLiteral("invalid-id"))));
  }
  // Newest first and at most 100: with 120 links, the 20 oldest are not delivered. Firestore also
  // leaves out documents that have no createdAt field.
  const fb::firestore::Query query =
      firestore_->collection(QStringLiteral("users"))
          .document(uid)
          .collection(QStringLiteral("inviteLinks"))
          .orderBy(QStringLiteral("createdAt"), fb::firestore::Query::Direction::Descending)
          .limit(100);
  return state::Stream<Links>([query](state::StreamObserver<Links> observer) {
    auto registration = std::make_shared<fb::firestore::ListenerRegistration>(
        query.addSnapshotListener([observer](const fb::firestore::QuerySnapshot& snapshot,
                                             const fb::firestore::FirestoreException* error) {
          if (error) {
            if (observer.onError)
              observer.onError(std::make_exception_ptr(inviteFailureFor(std::make_exception_ptr(*error))));
            return;
          }
          // Declared outside the try so that onData runs after it: an exception thrown by the
          // observer is not mistaken for an unreadable document.
          Links links;
          try {
            links = linksOf(snapshot);
          } catch (...) {
            // A document that cannot be read fails the snapshot as it is: no partial list.
            if (observer.onError)
              observer.onError(std::current_exception());
            return;
          }
          if (observer.onData)
            observer.onData(std::move(links));
        }));
    // The shared registration lives on in this callback, which removes the listener on
    // cancellation.
    return state::StreamSubscription([registration] { registration->remove(); });
  });
}

}  // namespace larkspan
