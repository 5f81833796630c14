/*
 * Claims the invites waiting for the signed-in member, but only for a verified address and only
 * after the account's latest sync has finished. It yields true both when there was nothing to
 * claim and when the claim went through.
 */
#include "features/auth/data/account_sync.h"
#include "features/auth/domain/auth_providers.h"
#include "features/connections/domain/connection_providers.h"
#include "features/invites/domain/membership_providers.h"

namespace larkspan {

const state::FutureProvider<bool> claimEmailInvitesProvider{
    "claimEmailInvitesProvider",
    [](state::Ref ref) -> QCoro::Task<bool> {
      const std::optional<QString> uid = ref.watch(connectionUidProvider);
      const auto auth = ref.watch(authStateProvider);
      const std::optional<AuthUser>* account = auth.data();
      // A Google account without a verified address passes the gate, but has no address to claim for.
      if (!uid || !account || !*account || !(*account)->emailVerified)
        co_return true;
      const std::shared_ptr<ConnectionRepository> repository = ref.watch(connectionRepositoryProvider);
      const std::shared_ptr<AccountSync> sync = ref.notifier(accountSyncProvider);
      const base::Liveness current = ref.liveness();
      co_await sync->latestSync();
      // The wait above can outlast this build or the sign-in, so both are tested again; otherwise
      // the claim could run for another account.
      if (!current || ref.read(connectionUidProvider) != uid)
        co_return true;
      co_await repository->claimInvites();
      co_return true;
    },
    {.autoDispose = false, .retry = state::RetryPolicy::never()}};

}  // namespace larkspan
