#pragma once

#include "features/profile/domain/profile.h"
#include "platform/state/stream_provider.h"

#include <optional>

namespace larkspan {

// The signed-in member's own profile, or none. Follows the uid of the auth state: loading while the auth
// state loads, none when signed out, and for a uid the member's profile document. Keep-alive.
//
// Profile documents are not read yet: a signed-in account has no profile until they are.
extern const state::StreamProvider<std::optional<Profile>> currentProfileProvider;

}  // namespace larkspan
