#pragma once

#include "features/profile/domain/profile.h"
#include "platform/state/family.h"

#include <optional>

namespace larkspan {

// Any person's live profile by uid, or none; none while the member gate yields no uid. Auto-dispose.
//
// Other people's profiles are not read yet: every person reads as none.
extern const state::StreamProviderFamily<QString, std::optional<Profile>> personProfileProvider;

}  // namespace larkspan
