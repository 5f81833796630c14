#pragma once

#include "features/connections/domain/connection_controls_model.h"
#include "features/connections/domain/connection_records.h"
#include "features/connections/domain/connection_repository.h"
#include "features/profile/domain/profile.h"
#include "platform/state/family.h"
#include "platform/state/future_provider.h"
#include "platform/state/provider.h"
#include "platform/state/provider_container.h"
#include "platform/state/stream_provider.h"

#include <QList>

#include <memory>
#include <optional>

// The connection lists and people's profiles as screens read them; wired in features/connections/providers,
// which a target that links a user of these also links.

namespace larkspan {

// Keep-alive; over the document database and the callable functions.
extern const state::Provider<std::shared_ptr<ConnectionRepository>> connectionRepositoryProvider;

// The member's live lists, gated on the member gate: an empty list at once while it yields no uid, and no
// query then. Auto-dispose; each fails only with a ConnectionFailure.
extern const state::StreamProvider<QList<Connection>> myConnectionsProvider;
extern const state::StreamProvider<QList<ConnectionRequest>> incomingRequestsProvider;
extern const state::StreamProvider<QList<ConnectionRequest>> outgoingRequestsProvider;
extern const state::StreamProvider<QList<BlockedPerson>> blockedPeopleProvider;

// The member gate's uid with the four lists as they stand (a list is none while it loads), for the connection
// controls; "Try again" invalidates the four list providers through refreshMemberLists. Auto-dispose.
struct MemberStanding {
  std::optional<QString> me;
  ConnectionLists lists;
  friend bool operator==(const MemberStanding&, const MemberStanding&) = default;
};
extern const state::Provider<MemberStanding> memberStandingProvider;
void refreshMemberLists(state::ProviderContainer& container);

// Any person's live profile by uid, or none: none while the member gate yields no uid, and for an id that
// cannot name a document. A missing document reads as none only once the server says so. Auto-dispose.
extern const state::StreamProviderFamily<QString, std::optional<Profile>> personProfileProvider;

// Claims the e-mail invitations sent to a verified member's address, after the account's latest sync and only
// while the member gate still yields the same uid; again whenever the gate's uid or the auth state changes
// or it is invalidated. True once an evaluation has finished; a ConnectionFailure is its error. Keep-alive,
// never retried by itself; the router keeps it alive.
extern const state::FutureProvider<bool> claimEmailInvitesProvider;

}  // namespace larkspan
