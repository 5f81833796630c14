/*
 * Completes with true, and runs anew when the member gate or the auth state changes, since both
 * are watched for that dependency alone.
 */
#include "features/invites/data/email_invites.h"

#include "features/auth/domain/auth_providers.h"
#include "features/invites/domain/membership_providers.h"

namespace larkspan {

const state::FutureProvider<bool> claimEmailInvitesProvider{
    "claimEmailInvitesProvider",
    [](state::Ref ref) -> QCoro::Task<bool> {
      ref.watch(connectionUidProvider);
      ref.watch(authStateProvider);
      co_return true;
    },
    {.autoDispose = false, .retry = state::RetryPolicy::never()}};

}  // namespace larkspan
