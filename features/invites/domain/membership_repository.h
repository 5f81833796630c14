#pragma once

#include "core/ids/document_id.h"
#include "features/invites/domain/membership.h"
#include "platform/state/stream.h"

#include <optional>

namespace larkspan {

// The membership records users/{uid}/private/account. UI thread only.
class MembershipRepository {
 public:
  virtual ~MembershipRepository() = default;

  // The live membership of a uid: a missing document only once the server confirms it (a cached miss is
  // dropped), each value once, errors passed on.
  virtual state::Stream<std::optional<Membership>> watchMembership(QString uid) = 0;
};

}  // namespace larkspan
