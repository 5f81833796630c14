#pragma once

#include "platform/state/notifier_provider.h"

#include <qcoro/qcorotask.h>
#include <QString>

#include <functional>
#include <optional>

namespace larkspan {

class AuthFailure;

enum class DeleteAccountStep { idle, needsReauth, reauthenticating, deleting };

struct DeleteAccountState {
  DeleteAccountStep step = DeleteAccountStep::idle;
  std::optional<QString> errorMessage;
  friend bool operator==(const DeleteAccountState&, const DeleteAccountState&) = default;
};

// What the deletion needs from other areas, handed in by the route table: the gate hold, and the outbox purge
// of the deleted account's queued operations.
struct AccountDeletionHooks {
  std::function<void()> holdGate;     // freezes the gate's status as it is now (a held one stays)
  std::function<void()> releaseGate;  // run right after the event-loop step in which the controller goes
  std::function<QCoro::Task<void>(QString uid)> purgeOutbox;
  // Keeps a purge that failed for the next start, so the deleted account's queue does not stay on disk.
  std::function<void(QString uid)> deferPurge;
};

// The account deletion: confirm, delete at the backend (which then signs this device out), purge this
// device's outbox of the account, and re-authenticate first when the backend wants a recent sign-in. Once the
// backend has deleted the account the deletion counts as done, whatever the purge answers.
class DeleteAccountController final : public state::Notifier<DeleteAccountState> {
 public:
  static inline const QString kNotDeleted = QStringLiteral("Your account wasn't deleted. Try again.");

  void setHooks(AccountDeletionHooks hooks) { hooks_ = std::move(hooks); }

  bool busy() const;
  QCoro::Task<bool> deleteAccount();
  QCoro::Task<bool> reauthenticateWithPassword(QString password);
  QCoro::Task<bool> reauthenticateWithGoogle();
  QCoro::Task<bool> reauthenticateWithApple();
  void cancelReauth();
  static std::optional<QString> reauthMessageFor(const AuthFailure& failure);

 protected:
  DeleteAccountState build() override { return {}; }

 private:
  void holdGate();
  QCoro::Task<bool> reauthenticate(std::function<QCoro::Task<void>()> signIn);

  AccountDeletionHooks hooks_;
  bool held_ = false;
};

// Auto-dispose.
extern const state::NotifierProvider<DeleteAccountController> deleteAccountControllerProvider;

}  // namespace larkspan
