#pragma once

#include "features/invites/domain/membership.h"
#include "platform/state/provider.h"
#include "platform/state/stream_provider.h"

#include <optional>

namespace larkspan {

// The signed-in account's membership, or none. Follows the uid of the auth state: loading while the auth
// state has no value, none when signed out, an auth failure passed on as its failure; for a uid, the live
// membership record of that uid. Keep-alive; invalidating it subscribes again.
//
// Membership records are not read yet: every signed-in account counts as having none.
extern const state::StreamProvider<std::optional<Membership>> currentMembershipProvider;

// The member gate: the signed-in uid, only for an account that counts as verified whose membership and own
// profile both carry that uid; none otherwise. Never loading, never failed. Auto-dispose.
extern const state::Provider<std::optional<QString>> connectionUidProvider;

}  // namespace larkspan
