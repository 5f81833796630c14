/*
 * Streams a member's account record from Firestore as an optional Membership. A snapshot passes
 * three checks in order: an error goes to the observer, a missing record reported by the cache is
 * dropped, and a value equal to the last one delivered is suppressed. The listener is tied to the
 * subscription and removed with it.
 */
#include "features/invites/data/firestore_membership_repository.h"

#include "features/invites/domain/invite_failure.h"
#include "platform/firebase/firestore/api/firestore.h"

namespace larkspan {

FirestoreMembershipRepository::FirestoreMembershipRepository(
    std::shared_ptr<fb::firestore::Firestore> firestore)
    : firestore_(std::move(firestore)) {}

state::Stream<std::optional<Membership>> FirestoreMembershipRepository::watchMembership(QString uid) {
  using Result = std::optional<Membership>;
  if (!isDocumentId(uid)) {
    return state::Stream<Result>::failing(
        std::make_exception_ptr(InviteFailure(InviteFailureCode::unknown, QStringLiteral("invalid-id"))));
  }
  auto document = firestore_->collection(QStringLiteral("users"))
                      .document(uid)
                      .collection(QStringLiteral("private"))
                      .document(QStringLiteral("account"));
  return state::Stream<Result>([document, uid](state::StreamObserver<Result> observer) {
    // Two levels of optional: the outer is empty until something was delivered, the inner is empty
    // for "no membership". With one level, a first answer of "no membership" would look like a
    // repeat and be swallowed.
    auto last = std::make_shared<std::optional<Result>>();
    auto registration = std::make_shared<fb::firestore::ListenerRegistration>(document.addSnapshotListener(
        fb::firestore::MetadataChanges::Include,
        [observer, last, uid](const fb::firestore::DocumentSnapshot& snapshot,
                              const fb::firestore::FirestoreException* error) {
          if (error) {
            if (observer.onError)
              observer.onError(std::make_exception_ptr(*error));
            return;
          }
          // A new account's record is not in the cache yet: only the server may say it is missing.
          if (!snapshot.exists() && snapshot.metadata().isFromCache())
            return;
          Result membership = Membership::fromAccountData(
              uid, snapshot.exists() ? std::optional(snapshot.data()) : std::nullopt);
          // Metadata changes are included, so the same data can arrive twice, from the cache and
          // then from the server; the repeat stops here.
          if (*last && **last == membership)
            return;
          *last = membership;
          if (observer.onData)
            observer.onData(std::move(membership));
        }));
    return state::StreamSubscription([registration] { registration->remove(); });
  });
}

}  // namespace larkspan
