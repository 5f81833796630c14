#pragma once

#include "features/auth/domain/auth_user.h"
#include "features/invites/domain/membership.h"
#include "features/invites/domain/membership_repository.h"
#include "features/profile/domain/profile.h"
#include "platform/state/async_value.h"
#include "platform/state/provider.h"
#include "platform/state/stream_provider.h"

#include <memory>
#include <optional>

// Membership and the member gate as the rest of the app reads them; wired in features/invites/providers,
// which a target that links a user of these also links.

namespace larkspan {

// The membership records over the document database. Keep-alive.
extern const state::Provider<std::shared_ptr<MembershipRepository>> membershipRepositoryProvider;

// The signed-in account's membership, or none. Follows only the uid of the auth state: loading while the
// auth state has no value, none when signed out, an auth failure passed on as its failure; for a uid, the
// live membership record of that uid (loading until the server answers for an uncached account).
// Keep-alive.
extern const state::StreamProvider<std::optional<Membership>> currentMembershipProvider;

// The member gate: the signed-in uid, only for an account that counts as verified whose membership and own
// profile both carry that uid; none otherwise. Never loading, never failed. Auto-dispose.
extern const state::Provider<std::optional<QString>> connectionUidProvider;

// The gate's rule over the current data of its three inputs: loading, failed, retrying and reloading after
// a changed input count as no data; a refresh on request keeps its data.
std::optional<QString> memberGateUid(const state::AsyncValue<std::optional<AuthUser>>& auth,
                                     const state::AsyncValue<std::optional<Membership>>& membership,
                                     const state::AsyncValue<std::optional<Profile>>& profile);

}  // namespace larkspan
