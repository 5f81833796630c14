#pragma once

#include "features/invites/domain/membership.h"
#include "platform/state/provider.h"
#include "platform/state/stream_provider.h"

#include <optional>

namespace larkspan {

// Providers of other areas that the settings pages watch, handed in by the route table (their definitions
// live with the data they are made of).
struct SettingsSources {
  // The signed-in account's membership, or none.
  const state::StreamProvider<std::optional<Membership>>* membership = nullptr;
  // The member gate's uid: set only for a verified member with a profile.
  const state::Provider<std::optional<QString>>* connectionUid = nullptr;
};

}  // namespace larkspan
