/*
 * Maps profiles to and from documents in "users", keyed by uid. Reads go through watchProfile(),
 * which turns listener events into a stream of profiles and filters out repeats. Onboarding writes
 * in a transaction, because the profile may exist already; later edits are plain updates. The
 * small field builders at the top decide what each write touches, and so what it leaves alone.
 */
#include "features/profile/data/firestore_profile_repository.h"

#include "platform/firebase/firestore/api/firestore.h"
#include "platform/firebase/firestore/api/transaction.h"
#include "platform/firebase/firestore/api/user_data.h"

namespace larkspan {

namespace {

using fb::firestore::MapValue;
using fb::firestore::Value;

// Without text this is an explicit null, not a missing key: in an update, null overwrites the
// stored value, while a key left out keeps it.
Value optionalValue(const std::optional<QString>& text) {
  return text ? Value(*text) : Value();
}

// The whole document of a new profile.
MapValue newProfile(const QString& displayName, const std::optional<QString>& photoPath) {
  // The server fills in createdAt, so a local copy can show it as null until then;
  // profileFromSnapshot() covers that gap.
  return MapValue{
      {QStringLiteral("displayName"), displayName},
      {QStringLiteral("photoPath"), optionalValue(photoPath)},
      {QStringLiteral("bio"), Value()},
      {QStringLiteral("createdAt"), fb::firestore::FieldValue::serverTimestamp()},
      {QStringLiteral("discoverableByContacts"), true},
  };
}

// What onboarding sets on a profile that exists already: the name, and the photo when one was picked.
MapValue onboardingFields(const QString& displayName, const std::optional<QString>& photoPath) {
  MapValue fields{{QStringLiteral("displayName"), displayName}};
  // With no photo picked the key is left out, so the update keeps the stored photo. editedFields()
  // differs: there, no photo writes null.
  if (photoPath)
    fields[QStringLiteral("photoPath")] = *photoPath;
  return fields;
}

// All three fields are always written, so a caller must pass the current photo and bio to keep
// them; passing none clears them.
MapValue editedFields(const QString& displayName, const std::optional<QString>& photoPath,
                      const std::optional<QString>& bio) {
  return MapValue{{QStringLiteral("displayName"), displayName},
                  {QStringLiteral("photoPath"), optionalValue(photoPath)},
                  {QStringLiteral("bio"), optionalValue(bio)}};
}

// Creates the profile when it is missing, else sets the onboarding fields; parameters by value, as the
// transaction may run it again.
QCoro::Task<void> writeOnboarding(fb::firestore::Transaction& transaction,
                                  fb::firestore::DocumentReference document, MapValue created,
                                  MapValue changed) {
  // Reading through the transaction ties the write to what was read: if the document changes
  // meanwhile, the function runs again and chooses anew.
  const fb::firestore::DocumentSnapshot existing = co_await transaction.get(document);
  // update changes only the named fields, whereas set replaces the whole document and is therefore
  // kept for a missing one.
  if (existing.exists())
    transaction.update(document, changed);
  else
    transaction.set(document, created);
}

MapValue discoverableField(bool discoverable) {
  return MapValue{{QStringLiteral("discoverableByContacts"), discoverable}};
}

}  // namespace

FirestoreProfileRepository::FirestoreProfileRepository(std::shared_ptr<fb::firestore::Firestore> firestore,
                                                       const base::Clock& clock)
    : firestore_(std::move(firestore)), clock_(clock) {}

std::optional<Profile> FirestoreProfileRepository::profileFromSnapshot(
    const fb::firestore::DocumentSnapshot& snapshot, const QDateTime& now) {
  if (!snapshot.exists())
    return std::nullopt;
  MapValue data = snapshot.data();
  auto created = data.find(QStringLiteral("createdAt"));
  if (created == data.end() || created->second.isNull())
    data[QStringLiteral("createdAt")] = fb::firestore::Timestamp::fromDateTime(now);
  // The document's id is the uid, and it overrides any "uid" field stored in the data.
  data[QStringLiteral("uid")] = snapshot.id();
  return Profile::fromJson(data);
}

// Nothing is listened to until someone subscribes; each subscription then has its own listener and
// its own last value.
state::Stream<std::optional<Profile>> FirestoreProfileRepository::watchProfile(QString uid) {
  auto document = firestore_->collection(QStringLiteral("users")).document(uid);
  // The stream captures the document and this pointer instead of the repository, so the clock must
  // stay alive for as long as the stream is used.
  const base::Clock* clock = &clock_;
  return state::Stream<std::optional<Profile>>([document, clock](
                                                   state::StreamObserver<std::optional<Profile>> observer) {
    // The outer optional is empty until something is emitted; the inner one is empty when "no
    // profile" was emitted. A first confirmed missing document is therefore passed on, and a
    // second one is dropped. It is shared because the listener's copies must see the same value.
    auto last = std::make_shared<std::optional<std::optional<Profile>>>();
    // Metadata changes are needed because the server confirming a missing document may change only
    // the from-cache flag. Without them the skipped cache snapshot could be the last one, and the
    // subscriber would wait on.
    auto registration = std::make_shared<fb::firestore::ListenerRegistration>(
        document.addSnapshotListener(fb::firestore::MetadataChanges::Include,
                                     [observer, last, clock](const fb::firestore::DocumentSnapshot& snapshot,
                                                             const fb::firestore::FirestoreException* error) {
                                       if (error) {
                                         if (observer.onError)
                                           observer.onError(std::make_exception_ptr(*error));
                                         return;
                                       }
                                       if (!snapshot.exists() && snapshot.metadata().isFromCache())
                                         return;
                                       std::optional<Profile> profile;
                                       try {
                                         // A document that cannot be read as a profile becomes a
                                         // stream error here, so the exception does not escape
                                         // into the listener's caller. The listener stays
                                         // registered, and last is unchanged.
                                         profile = profileFromSnapshot(snapshot, clock->now());
                                       } catch (...) {
                                         if (observer.onError)
                                           observer.onError(std::current_exception());
                                         return;
                                       }
                                       // Snapshots that differ only in metadata give an equal
                                       // profile and are not sent again.
                                       if (*last && **last == profile)
                                         return;
                                       *last = profile;
                                       if (observer.onData)
                                         observer.onData(std::move(profile));
                                     }));
    // Ending the subscription removes the listener.
    return state::StreamSubscription([registration] { registration->remove(); });
  });
}

// A plain function returning the database's task: the values it builds travel in the transaction's function.
QCoro::Task<void> FirestoreProfileRepository::createProfile(QString uid, QString displayName,
                                                            std::optional<QString> photoPath) {
  auto document = firestore_->collection(QStringLiteral("users")).document(uid);
  // Read and write in one transaction: a member who already has a profile (onboarding shows again when the
  // name is empty) keeps its creation time, discoverability, bio and photo.
  return firestore_->runTransaction(
      [document, created = newProfile(displayName, photoPath),
       changed = onboardingFields(displayName, photoPath)](fb::firestore::Transaction& transaction) {
        return writeOnboarding(transaction, document, created, changed);
      });
}

// An update fails on a missing document, so unlike createProfile() this never creates a partial
// profile.
QCoro::Task<void> FirestoreProfileRepository::updateProfile(QString uid, QString displayName,
                                                            std::optional<QString> photoPath,
                                                            std::optional<QString> bio) {
  const auto document = firestore_->collection(QStringLiteral("users")).document(uid);
  const MapValue fields = editedFields(displayName, photoPath, bio);
  co_await document.update(fields);
}

QCoro::Task<void> FirestoreProfileRepository::setDiscoverable(QString uid, bool discoverable) {
  const auto document = firestore_->collection(QStringLiteral("users")).document(uid);
  const MapValue fields = discoverableField(discoverable);
  // Awaiting here keeps document and fields alive in the coroutine until the write ends; the other
  // profile fields are untouched.
  co_await document.update(fields);
}

}  // namespace larkspan
