#pragma once

#include "platform/state/future_provider.h"

namespace larkspan {

// Claims the e-mail invitations addressed to a verified member's e-mail once account sync has finished, and
// again whenever the member gate or the auth state changes. A job without a result. Keep-alive, never
// retried; the router keeps it alive. Its value is true once a run has finished.
//
// Until invitations can be claimed from this client, the job has nothing to do and completes at once.
extern const state::FutureProvider<bool> claimEmailInvitesProvider;

}  // namespace larkspan
