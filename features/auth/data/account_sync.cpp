/*
 * Starts a backend sync when the auth state shows a verified user, and lets callers wait for its
 * end. build() passes settled auth values to onUser(), which compares them with the last user and
 * the last synced uid to decide whether sync() runs. Each started sync gets its own completion
 * object, and latestSync() awaits the newest one.
 */
#include "features/auth/data/account_sync.h"

#include "core/telemetry/telemetry.h"
#include "features/auth/domain/auth_providers.h"

#include <qcoro/qcorosignal.h>

namespace larkspan {

void detail::SyncCompletion::finish() {
  // Set before the signal, which comes once: a caller of latestSync() that asks while it is being
  // delivered must already see the end.
  done = true;
  emit finished();
}

std::monostate AccountSync::build() {
  ref().listen(authStateProvider,
               [this](const state::AsyncValue<std::optional<AuthUser>>*,
                      const state::AsyncValue<std::optional<AuthUser>>& next) {
                 // Loading and failed values are skipped; a value kept through a reload is not a new one.
                 if (next.isLoading() || next.hasError() || !next.hasData())
                   return;
                 onUser(*next.data());
               },
               {.fireImmediately = true});
  return {};
}

void AccountSync::onUser(const std::optional<AuthUser>& user) {
  const std::optional<AuthUser> previous = lastUser_;
  lastUser_ = user;
  if (!user) {
    // Signing out forgets the uid, so the same account syncs again at its next sign-in.
    syncedUid_.reset();
    return;
  }
  if (!user->countsAsVerified())
    return;
  const bool justVerified =
      previous && previous->uid == user->uid && !previous->emailVerified && user->emailVerified;
  if (syncedUid_ == user->uid && !justVerified)
    return;
  // Recorded before the sync has ended, so a failed sync is not repeated when the same uid is
  // reported again.
  syncedUid_ = user->uid;
  latest_ = std::make_shared<detail::SyncCompletion>();
  // Not awaited: the task ends by itself and marks its completion.
  sync(ref().read(accountRepositoryProvider), ref().read(telemetryProvider), latest_);
}

QCoro::Task<void> AccountSync::sync(std::shared_ptr<AccountRepository> repository,
                                    std::shared_ptr<Telemetry> telemetry,
                                    std::shared_ptr<detail::SyncCompletion> completion) {
  // C++ forbids co_await inside a catch handler, so the exception is carried out of it before
  // telemetry is awaited.
  std::exception_ptr error;
  try {
    co_await repository->syncAccount();
  } catch (...) {
    error = std::current_exception();
  }
  if (error) {
    try {
      co_await telemetry->recordError(error, QString(), QStringLiteral("syncAccount failed"));
    } catch (...) {
    }
  }
  completion->finish();
}

QCoro::Task<void> AccountSync::latestSync() {
  // The local copy keeps this completion alive during the wait, even if onUser() puts a newer one
  // in latest_.
  const auto completion = latest_;
  if (!completion || completion->done)
    co_return;
  co_await qCoro(completion.get(), &detail::SyncCompletion::finished);
}

const state::NotifierProvider<AccountSync> accountSyncProvider{"accountSyncProvider"};

}  // namespace larkspan
