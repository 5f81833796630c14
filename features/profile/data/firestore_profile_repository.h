#pragma once

#include "features/profile/domain/profile_repository.h"
#include "platform/base/clock.h"

#include <memory>

namespace fb::firestore {
class DocumentSnapshot;
class Firestore;
}  // namespace fb::firestore

namespace larkspan {

// Profiles in the document database's "users" collection.
class FirestoreProfileRepository final : public ProfileRepository {
 public:
  // clock gives "now" for a createdAt the server has not set yet; it must outlive the repository.
  explicit FirestoreProfileRepository(std::shared_ptr<fb::firestore::Firestore> firestore,
                                      const base::Clock& clock = base::systemClock());

  // Listens with metadata changes; drops a missing document that only the local cache reports, so that a
  // profile not cached yet is never taken for no profile.
  state::Stream<std::optional<Profile>> watchProfile(QString uid) override;
  QCoro::Task<void> createProfile(QString uid, QString displayName,
                                  std::optional<QString> photoPath) override;
  QCoro::Task<void> updateProfile(QString uid, QString displayName, std::optional<QString> photoPath,
                                  std::optional<QString> bio) override;
  QCoro::Task<void> setDiscoverable(QString uid, bool discoverable) override;

  // None for a missing document; createdAt missing or null (a local copy) reads as now.
  static std::optional<Profile> profileFromSnapshot(const fb::firestore::DocumentSnapshot& snapshot,
                                                    const QDateTime& now);

 private:
  std::shared_ptr<fb::firestore::Firestore> firestore_;
  const base::Clock& clock_;
};

}  // namespace larkspan
