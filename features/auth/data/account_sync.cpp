#include "features/auth/data/account_sync.h"

namespace larkspan {

QCoro::Task<void> AccountSync::latestSync() { co_return; }

const state::Provider<std::shared_ptr<AccountSync>> accountSyncProvider{
    "accountSyncProvider", [](state::Ref) { return std::make_shared<AccountSync>(); }};

}  // namespace larkspan
