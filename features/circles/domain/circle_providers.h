#pragma once

#include "features/circles/domain/circle.h"
#include "platform/state/family.h"

#include <optional>
#include <vector>

// The circles' providers as screens read them. Presentation sees only these declarations; their definitions,
// which read the data, are in features/circles/providers, which the app links.

namespace larkspan {

// The member's live inbox, newest update first; an empty list while the member gate yields no uid.
//
// Inboxes are not read yet: the list is always empty.
extern const state::StreamProvider<std::vector<CircleInbox>> myCirclesProvider;

// The inbox without the entries marked hidden, newest first; loading and failure of the inbox pass through.
extern const state::Provider<state::AsyncValue<std::vector<CircleInbox>>> listedCirclesProvider;

// Pending circle invitations plus incoming connection requests, 0 until each is loaded.
extern const state::Provider<int> pendingInvitationsCountProvider;

// A circle's live document, or a single none while the member may not read it.
extern const state::StreamProviderFamily<QString, std::optional<Circle>> circleDetailsProvider;

// The uid of the other person of a direct circle, or none.
extern const state::ProviderFamily<QString, std::optional<QString>> directPartnerProvider;

}  // namespace larkspan
