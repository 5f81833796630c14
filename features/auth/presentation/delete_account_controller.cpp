/*
 * Drives the account deletion as a small state machine. An attempt moves from idle to deleting and
 * ends idle, or in needsReauth when the backend wants a recent sign-in. From there a
 * re-authentication runs through one shared helper, which on success starts the deletion again.
 * What the coroutines need from ref() and the hooks is taken before they first suspend, and state
 * writes after a suspension check that the controller is still live.
 */
#include "features/auth/presentation/delete_account_controller.h"

#include "core/telemetry/telemetry.h"
#include "features/auth/domain/account_repository.h"
#include "features/auth/domain/auth_failure.h"
#include "features/auth/domain/auth_providers.h"
#include "features/auth/presentation/auth_form_state.h"

#include <QTimer>

namespace larkspan {

using Step = DeleteAccountStep;

bool DeleteAccountController::busy() const {
  return state().step == Step::deleting || state().step == Step::reauthenticating;
}

// Replaces the message for invalidCredentials alone, since here the user retypes a password for an
// account that is already known; other failures keep their own text.
std::optional<QString> DeleteAccountController::reauthMessageFor(const AuthFailure& failure) {
  if (failure.code() == AuthFailureCode::invalidCredentials)
    return QStringLiteral("That password isn't right. Try again.");
  return failure.message();
}

// Holds the gate at the first attempt and leaves it held through failures and re-authentication.
// held_ is not cleared here, so a retry neither calls the hook again nor registers a second
// release.
void DeleteAccountController::holdGate() {
  if (held_)
    return;
  held_ = true;
  if (hooks_.holdGate)
    hooks_.holdGate();
  // The release hook is copied into the callback, so it does not depend on hooks_ when it runs.
  // The zero timer defers it until control is back in the event loop, after the disposal has
  // finished.
  ref().onDispose([release = hooks_.releaseGate] {
    if (release)
      QTimer::singleShot(0, release);
  });
}

// Returns true once the backend has deleted the account, even if the purge failed or the
// controller has gone meanwhile. False means busy, refused or failed; the state then tells which,
// as long as the controller is live.
QCoro::Task<bool> DeleteAccountController::deleteAccount() {
  if (busy())
    co_return false;
  holdGate();
  const auto live = liveness();
  auto telemetry = ref().read(telemetryProvider);
  auto accounts = ref().read(accountRepositoryProvider);
  // The repository answers at once, also while the auth state is still loading: the deleted account's queue
  // must not stay on disk because the state had not settled.
  const std::optional<AuthUser> user = ref().read(authRepositoryProvider)->currentUser();
  // The uid is copied before the deletion, which signs this device out; afterwards currentUser()
  // could no longer name the queue to purge.
  const std::optional<QString> uid = user ? std::optional<QString>(user->uid) : std::nullopt;
  // A local copy, because the purge below also runs when the controller was disposed during the
  // deletion. Hooks set after this point do not affect the running attempt.
  const AccountDeletionHooks hooks = hooks_;
  setState(DeleteAccountState{.step = Step::deleting});
  std::optional<AccountDeletionFailure> typed;
  std::exception_ptr unexpected;
  try {
    co_await accounts->deleteAccount();
  } catch (const AccountDeletionFailure& failure) {
    typed = failure;
  } catch (...) {
    unexpected = std::current_exception();
  }
  if (typed) {
    // A stale sign-in is not shown as an error: requiresRecentLogin moves to needsReauth without a
    // message, which is the one step reauthenticate() accepts. Other codes return to idle with
    // their text, so the user can start again.
    if (live)
      setState(typed->code() == AccountDeletionFailureCode::requiresRecentLogin
                   ? DeleteAccountState{.step = Step::needsReauth}
                   : DeleteAccountState{.step = Step::idle, .errorMessage = typed->message()});
    co_return false;
  }
  if (unexpected) {
    co_await telemetry->recordError(unexpected, QString(), QStringLiteral("delete account"));
    if (live)
      setState(DeleteAccountState{.step = Step::idle, .errorMessage = kNotDeleted});
    co_return false;
  }
  // The account is gone at the backend: from here on the deletion is done.
  if (uid && hooks.purgeOutbox) {
    // A purge failure has its own holder, as it must not turn the finished deletion into a failed
    // one. It is recorded and handed to deferPurge, and the result stays true.
    std::exception_ptr purgeFailure;
    try {
      co_await hooks.purgeOutbox(*uid);
    } catch (...) {
      purgeFailure = std::current_exception();
    }
    if (purgeFailure) {
      co_await telemetry->recordError(purgeFailure, QString(), QStringLiteral("purge outbox"));
      if (hooks.deferPurge)
        hooks.deferPurge(*uid);
    }
  }
  if (live)
    setState(DeleteAccountState{});
  co_return true;
}

// Runs signIn and, if it succeeds, the deletion; the result is that of the deletion. Outside
// needsReauth it returns false without calling signIn, which also stops a second tap while the
// first is in progress.
QCoro::Task<bool> DeleteAccountController::reauthenticate(std::function<QCoro::Task<void>()> signIn) {
  if (state().step != Step::needsReauth)
    co_return false;
  const auto live = liveness();
  auto telemetry = ref().read(telemetryProvider);
  setState(DeleteAccountState{.step = Step::reauthenticating});
  // The outer optional says whether an AuthFailure was caught, the inner one is its message.
  // Testing the outer one keeps a failure without a message from passing as success.
  std::optional<std::optional<QString>> typedMessage;
  std::exception_ptr unexpected;
  try {
    co_await signIn();
  } catch (const AuthFailure& failure) {
    typedMessage = reauthMessageFor(failure);
  } catch (...) {
    unexpected = std::current_exception();
  }
  if (typedMessage) {
    if (live)
      setState(DeleteAccountState{.step = Step::needsReauth, .errorMessage = *typedMessage});
    co_return false;
  }
  if (unexpected) {
    co_await telemetry->recordError(unexpected, QString(), QStringLiteral("reauthenticate"));
    if (live)
      setState(DeleteAccountState{.step = Step::needsReauth, .errorMessage = kAuthFormFallbackMessage});
    co_return false;
  }
  // With the controller gone, the deletion is not started, although the sign-in itself succeeded.
  if (!live)
    co_return false;
  // The deletion refuses while busy: leave the re-authentication step first.
  setState(DeleteAccountState{.step = Step::idle});
  const bool deleted = co_await deleteAccount();
  co_return deleted;
}

QCoro::Task<bool> DeleteAccountController::reauthenticateWithPassword(QString password) {
  auto repository = ref().read(authRepositoryProvider);
  // The captures live in the closure, not in the lambda's coroutine frame. reauthenticate() takes
  // the function by value, so its own frame keeps the repository and password until the sign-in
  // ends.
  const std::function<QCoro::Task<void>()> signIn = [repository, password]() -> QCoro::Task<void> {
    co_await repository->reauthenticateWithPassword(password);
  };
  const bool deleted = co_await reauthenticate(signIn);
  co_return deleted;
}

// Differs from the password variant just in the repository call; the step check, error handling
// and follow-up deletion are those of reauthenticate().
QCoro::Task<bool> DeleteAccountController::reauthenticateWithGoogle() {
  auto repository = ref().read(authRepositoryProvider);
  const std::function<QCoro::Task<void>()> signIn = [repository]() -> QCoro::Task<void> {
    co_await repository->reauthenticateWithGoogle();
  };
  const bool deleted = co_await reauthenticate(signIn);
  co_return deleted;
}

QCoro::Task<bool> DeleteAccountController::reauthenticateWithApple() {
  auto repository = ref().read(authRepositoryProvider);
  const std::function<QCoro::Task<void>()> signIn = [repository]() -> QCoro::Task<void> {
    co_await repository->reauthenticateWithApple();
  };
  const bool deleted = co_await reauthenticate(signIn);
  co_return deleted;
}

// Ignored while a sign-in or deletion runs, so it cannot clear the busy step under a running
// coroutine. Otherwise it returns to idle and drops the message.
void DeleteAccountController::cancelReauth() {
  if (!busy())
    setState(DeleteAccountState{});
}

// Disposal is also what triggers the gate release registered by holdGate(), so a provider kept
// alive would keep the gate held.
const state::NotifierProvider<DeleteAccountController> deleteAccountControllerProvider{
    QStringLiteral("deleteAccountControllerProvider"), {.autoDispose = true}};

}  // namespace larkspan
