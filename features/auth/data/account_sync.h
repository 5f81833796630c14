#pragma once

#include "features/auth/domain/auth_user.h"
#include "platform/state/notifier_provider.h"

#include <qcoro/qcorotask.h>
#include <QObject>

#include <memory>
#include <optional>
#include <variant>

namespace larkspan {

class AccountRepository;
class Telemetry;

namespace detail {
// The end of one sync, which any number of waiters may await.
class SyncCompletion final : public QObject {
  Q_OBJECT

 public:
  bool done = false;
  void finish();

 signals:
  void finished();
};
}  // namespace detail

// Syncs a verified account's records with the backend by itself: once for every verified account that signs
// in, and once more when a signed-in account's e-mail turns verified. It listens to the auth state rather
// than watching it, so it is built once and lives as long as the container. Keeps no state value.
class AccountSync final : public state::Notifier<std::monostate> {
 public:
  // Completes when the latest sync has ended, always normally (a failed sync is recorded, not passed on);
  // at once before the first.
  QCoro::Task<void> latestSync();

  const std::optional<QString>& syncedUid() const { return syncedUid_; }

 protected:
  std::monostate build() override;

 private:
  void onUser(const std::optional<AuthUser>& user);
  static QCoro::Task<void> sync(std::shared_ptr<AccountRepository> repository,
                                std::shared_ptr<Telemetry> telemetry,
                                std::shared_ptr<detail::SyncCompletion> completion);

  std::optional<QString> syncedUid_;
  std::optional<AuthUser> lastUser_;
  std::shared_ptr<detail::SyncCompletion> latest_;
};

// Keep-alive, never rebuilt; the router keeps it alive for as long as it lives.
extern const state::NotifierProvider<AccountSync> accountSyncProvider;

}  // namespace larkspan
