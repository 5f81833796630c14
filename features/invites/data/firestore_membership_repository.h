#pragma once

#include "features/invites/domain/membership_repository.h"

#include <memory>

namespace fb::firestore {
class Firestore;
}

namespace larkspan {

// Membership records in the document database.
class FirestoreMembershipRepository final : public MembershipRepository {
 public:
  explicit FirestoreMembershipRepository(std::shared_ptr<fb::firestore::Firestore> firestore);

  // Listens with metadata changes, so a server answer after a cached one arrives; a missing document that
  // only the cache reports is dropped. A uid that cannot be a path segment fails at once.
  state::Stream<std::optional<Membership>> watchMembership(QString uid) override;

 private:
  std::shared_ptr<fb::firestore::Firestore> firestore_;
};

}  // namespace larkspan
