/*
 * Takes an account from an invite link to membership in steps: checking, preview, accepting,
 * choosing a method, linking, completing, joined. A coroutine that writes state after a wait holds
 * self to stay allocated and first checks a liveness taken at its start. The auth gate is held
 * from link() until completion settles, and the ways out of that stretch release it, except a
 * failed completion that waits for retry() or finishLater(). Without a token the flow begins at
 * choosing a method. capture() has to run before invites_, auth_ or telemetry_ is used.
 */
#include "features/invites/presentation/invite_join_controller.h"

#include "core/providers/auth_gate_status.h"
#include "core/telemetry/telemetry.h"
#include "features/auth/domain/auth_failure.h"
#include "features/auth/domain/auth_providers.h"
#include "features/auth/presentation/verify_email_controller.h"
#include "features/invites/domain/invite_failure.h"
#include "features/invites/domain/invite_limits.h"
#include "features/invites/domain/invite_providers.h"
#include "features/invites/domain/membership_providers.h"
#include "platform/state/provider_container.h"

namespace larkspan {

namespace {

const QString kUnexpected = QStringLiteral("Something went wrong. Try again.");

using S = InviteJoinStep;

// The sentence of an auth failure, or the generic one for a code without one.
QString authMessageOf(const AuthFailure& failure) {
  return failure.message().value_or(kUnexpected);
}

// With these codes the sign-in already belongs to an account, so linkFailed() sends the user to
// sign in and offers no second try.
bool credentialTaken(const AuthFailure& failure) {
  switch (failure.code()) {
    case AuthFailureCode::emailInUse:
    case AuthFailureCode::credentialInUse:
    case AuthFailureCode::accountExistsWithDifferentCredential:
      return true;
    default:
      return false;
  }
}

// Tells that the placeholder account itself can no longer be used. The debug strings catch cases
// that the mapped code does not show; a missing debug code becomes empty text and matches none of
// them.
bool placeholderGone(const AuthFailure& failure) {
  if (failure.code() == AuthFailureCode::userDisabled ||
      failure.code() == AuthFailureCode::requiresRecentLogin)
    return true;
  const QString debug = failure.debugCode().value_or(QString());
  return debug == QStringLiteral("user-not-found") || debug == QStringLiteral("user-token-expired") ||
         debug == QStringLiteral("user-disabled");
}

// None means the failure is no verdict on the link itself; accept() then puts the old preview back
// with the message.
std::optional<InviteLinkStatus> unusableStatusFor(InviteFailureCode code) {
  switch (code) {
    case InviteFailureCode::unknownLink:
      return InviteLinkStatus::unknown;
    case InviteFailureCode::expired:
      return InviteLinkStatus::expired;
    case InviteFailureCode::revoked:
      return InviteLinkStatus::revoked;
    case InviteFailureCode::full:
      return InviteLinkStatus::full;
    default:
      return std::nullopt;
  }
}

}  // namespace

// The membership listener, the timer and the disposal can each call this, and the first call
// counts. The handle is taken out before resuming, so it cannot be resumed twice. A call before
// anyone waits just sets the flag.
void detail::MembershipWait::finish() {
  if (finished_)
    return;
  finished_ = true;
  if (auto waiter = std::exchange(waiter_, nullptr))
    waiter.resume();
}

InviteJoinState InviteJoinController::build() {
  base::Scheduler* scheduler = &ref().scheduler();
  ref().onDispose([this, scheduler] {
    membershipTimer_.cancel();
    if (auto wait = membershipWait_.lock()) {
      // The completion that waits ends on the next turn, when its build is no longer live; left waiting it
      // would keep this controller for good.
      scheduler->post(QStringLiteral("invites.join.membership-wait"), [wait] { wait->finish(); });
    }
    // Moving the ticket out leaves nothing for a later releaseGate(), so a coroutine still running
    // cannot release it a second time.
    const std::optional<std::uint64_t> ticket = std::exchange(gateTicket_, std::nullopt);
    auto hold = std::exchange(gateHold_, nullptr);
    if (ticket && hold) {
      // Right after the current task: the screen that goes may still be deciding where to go.
      scheduler->post(QStringLiteral("invites.join.release-gate"),
                      [hold, ticket] { hold->release(*ticket); });
    }
  });
  using AuthValue = state::AsyncValue<std::optional<AuthUser>>;
  // A state without a value is skipped. A value that holds no account means signed out and is
  // passed on.
  ref().listen(authStateProvider, [this](const AuthValue*, const AuthValue& next) {
    if (const auto* account = next.value())
      onAuthChanged(*account);
  });
  return start();
}

// Picks the first step. A token of the wrong shape is turned down without a request, and an
// account that is already a placeholder skips the preview, since it has a signup under way.
InviteJoinState InviteJoinController::start() {
  if (!token_)
    return InviteJoinState::choosingMethodState();
  if (!isInviteTokenShape(*token_))
    return InviteJoinState::unusableTokenState();
  capture();
  const std::optional<AuthUser> current = auth_->currentUser();
  if (current && current->isInvitePlaceholder())
    return InviteJoinState::choosingMethodState();
  startPreview();
  return InviteJoinState::checkingState();
}

// The preview starts in a coming turn: start() may run inside a build, where no state can be written yet.
void InviteJoinController::startPreview() {
  // The posted task holds the controller weakly, so it does not prolong its life, and live turns
  // away a task left over from an earlier build.
  std::weak_ptr<InviteJoinController> weak = weak_from_this();
  const base::Liveness live = buildLiveness();
  const QString token = *token_;
  ref().scheduler().post(QStringLiteral("invites.join.preview"), [weak, live, token] {
    auto self = weak.lock();
    if (self && live)
      self->loadPreview(token);
  });
}

QCoro::Task<void> InviteJoinController::loadPreview(QString token) {
  auto self = shared_from_this();
  const auto live = buildLiveness();
  capture();
  auto invites = invites_;
  std::optional<InvitePreview> preview;
  std::exception_ptr error;
  try {
    preview = co_await invites->previewInviteLink(token);
  } catch (...) {
    error = std::current_exception();
  }
  if (preview) {
    // The step is checked again because onAuthChanged() may have moved on to choosing a method
    // during the request.
    if (live && state().step == S::checking)
      set({.step = S::preview, .preview = *preview});
    co_return;
  }
  QString message = kUnexpected;
  bool expected = false;
  try {
    std::rethrow_exception(error);
  } catch (const InviteFailure& failure) {
    message = failure.message();
    expected = true;
  } catch (...) {
  }
  if (!expected)
    co_await record(error, QStringLiteral("preview invite"));
  // Checking together with canRetry is the pair by which retry() knows to load the preview again.
  if (live && state().step == S::checking)
    set({.step = S::checking, .errorMessage = message, .canRetry = true});
}

QCoro::Task<void> InviteJoinController::accept() {
  if (!token_ || state().step != S::preview || !state().preview ||
      state().preview->status != InviteLinkStatus::valid)
    co_return;
  auto self = shared_from_this();
  const auto live = buildLiveness();
  const std::optional<InvitePreview> preview = state().preview;
  set({.step = S::accepting, .preview = preview});

  capture();
  auto invites = invites_;
  auto auth = auth_;
  const QDateTime now = ref().scheduler().now();
  // A seat is reused only with more than the margin left. If the margin were 60 seconds, a seat
  // with 60 left would be dropped and one with 61 kept.
  if (seat_ && !(seat_->expiresAt > now.addSecs(kSeatReuseMargin.count())))
    seat_.reset();
  if (!seat_) {
    std::exception_ptr error;
    try {
      seat_ = co_await invites->startInviteSignup(*token_);
    } catch (...) {
      error = std::current_exception();
    }
    if (error) {
      seat_.reset();
      std::optional<InviteFailure> failure;
      try {
        std::rethrow_exception(error);
      } catch (const InviteFailure& f) {
        failure = f;
      } catch (...) {
      }
      if (!failure)
        co_await record(error, QStringLiteral("accept invite"));
      if (!live)
        co_return;
      if (failure) {
        // A verdict on the link replaces the preview with one that carries just the new status,
        // and the check at the top of accept() then refuses another try.
        if (auto status = unusableStatusFor(failure->code()))
          set({.step = S::preview, .preview = InvitePreview{.status = *status}});
        else
          set({.step = S::preview, .preview = preview, .errorMessage = failure->message()});
      } else {
        set({.step = S::preview, .preview = preview, .errorMessage = kUnexpected});
      }
      co_return;
    }
  }
  // Checked before signing in, so a flow that has gone does not switch the account. A seat fetched
  // meanwhile stays in seat_.
  if (!live)
    co_return;

  std::exception_ptr error;
  try {
    co_await auth->signInWithCustomToken(seat_->customToken);
  } catch (...) {
    error = std::current_exception();
  }
  if (error) {
    // The seat stays cached: a second accept within its window signs in with it again.
    QString message = kUnexpected;
    bool expected = false;
    try {
      std::rethrow_exception(error);
    } catch (const AuthFailure& failure) {
      message = authMessageOf(failure);
      expected = true;
    } catch (...) {
    }
    if (!expected)
      co_await record(error, QStringLiteral("custom token"));
    if (live)
      set({.step = S::preview, .preview = preview, .errorMessage = message});
    co_return;
  }
  // The seat's token has been used, so a later accept has to ask for a new one.
  seat_.reset();
  if (live)
    set({.step = S::choosingMethod, .preview = preview});
}

QCoro::Task<void> InviteJoinController::joinWithEmail(QString email, QString password) {
  if (state().step != S::choosingMethod || state().cancelling || leaving_)
    co_return;
  // Only the address is trimmed; spaces in a password are part of it.
  co_await link(InviteJoinMethod::email, email.trimmed(), std::move(password));
}

QCoro::Task<void> InviteJoinController::joinWithGoogle() {
  if (state().step != S::choosingMethod || state().cancelling || leaving_)
    co_return;
  co_await link(InviteJoinMethod::google, QString(), QString());
}

QCoro::Task<void> InviteJoinController::link(InviteJoinMethod method, QString email, QString password) {
  auto self = shared_from_this();
  const auto live = buildLiveness();
  // Held before the request, since a successful link changes the account while its membership is
  // still to be completed.
  holdGate();
  {
    InviteJoinState next = state();
    next.step = S::linking;
    next.method = method;
    next.errorMessage.reset();
    next.canRetry = false;
    set(next);
  }
  capture();
  auto auth = auth_;
  std::exception_ptr error;
  try {
    if (method == InviteJoinMethod::email)
      co_await auth->linkEmailPassword(email, password);
    else
      co_await auth->linkGoogle();
  } catch (...) {
    error = std::current_exception();
  }
  if (!error) {
    if (!live) {
      releaseGate();
      co_return;
    }
    // The link itself sent the verification e-mail: the verification page's resend waits its turn.
    if (method == InviteJoinMethod::email)
      ref().notifier(verificationEmailSentAtProvider)->markSent();
    InviteJoinState next = state();
    next.step = S::completing;
    set(next);
    co_await complete();
    co_return;
  }
  // The exception is unpacked into a value first, because the handling below has to await and a
  // catch block cannot.
  std::optional<AuthFailure> failure;
  try {
    std::rethrow_exception(error);
  } catch (const AuthFailure& f) {
    failure = f;
  } catch (...) {
  }
  if (failure) {
    if (!live) {
      releaseGate();
      co_return;
    }
    co_await linkFailed(method, *failure);
    co_return;
  }
  co_await record(error, QStringLiteral("link sign-in"));
  if (live)
    set({.step = S::choosingMethod, .preview = state().preview, .errorMessage = kUnexpected});
  releaseGate();
}

QCoro::Task<void> InviteJoinController::linkFailed(InviteJoinMethod method, AuthFailure failure) {
  auto self = shared_from_this();
  const auto live = buildLiveness();
  const std::optional<AuthUser> current = auth_->currentUser();
  // Either sign is enough, and it is tested before the other codes: a cancelled attempt on an
  // account that already shows a provider still goes on to completion.
  if (failure.debugCode() == QStringLiteral("provider-already-linked") ||
      (current && !current->providers.empty())) {
    // The link took effect: go on to completion with the gate still held.
    InviteJoinState next = state();
    next.step = S::completing;
    next.method = method;
    set(next);
    co_await complete();
    co_return;
  }
  if (failure.code() == AuthFailureCode::cancelled) {
    set({.step = S::choosingMethod, .preview = state().preview});
    releaseGate();
    co_return;
  }
  const bool taken = credentialTaken(failure);
  // A dead end for this placeholder: its signup is given up while it is still signed in, and the
  // sign-out follows.
  if (taken || placeholderGone(failure)) {
    leaving_ = true;
    co_await abandonQuietly();
    // Without a token the account stays signed in here; the screen's own way back signs it out.
    if (token_)
      co_await signOutQuietly();
    leaving_ = false;
    if (live) {
      InviteJoinState next{
          .step = taken ? S::signInInstead : S::ended, .preview = state().preview, .method = method};
      if (taken) {
        next.errorMessage =
            method == InviteJoinMethod::email
                ? QStringLiteral("That email already has an account. Sign in instead.")
                : QStringLiteral("That Google account is already on Larkspan. Sign in with Google instead.");
      } else {
        next.errorMessage =
            QStringLiteral("Your invite ran out before you finished joining. Ask for a new link.");
      }
      set(next);
    }
    releaseGate();
    co_return;
  }
  // What remains leaves the method choice open for another try. Nothing was linked, so the gate is
  // let go, and the next link() takes it again.
  const QString message = failure.code() == AuthFailureCode::invalidCredentials
                              ? QStringLiteral("Sign-in didn't finish. Try again.")
                              : authMessageOf(failure);
  set({.step = S::choosingMethod, .preview = state().preview, .errorMessage = message});
  releaseGate();
}

QCoro::Task<void> InviteJoinController::complete() {
  auto self = shared_from_this();
  const auto live = buildLiveness();
  auto invites = invites_;
  std::exception_ptr error;
  try {
    co_await invites->completeInviteSignup();
  } catch (...) {
    error = std::current_exception();
  }
  if (!error) {
    if (!live) {
      releaseGate();
      co_return;
    }
    // The live record can arrive later than the backend's answer. Releasing the gate before it is
    // there would let the gate judge an account that does not yet read as a member.
    co_await awaitMembership();
    if (live) {
      InviteJoinState next = state();
      next.step = S::joined;
      next.errorMessage.reset();
      next.canRetry = false;
      set(next);
    }
    releaseGate();
    co_return;
  }
  std::optional<InviteFailure> failure;
  try {
    std::rethrow_exception(error);
  } catch (const InviteFailure& f) {
    failure = f;
  } catch (...) {
  }
  if (!failure)
    co_await record(error, QStringLiteral("complete join"));
  if (!live) {
    releaseGate();
    co_return;
  }
  InviteJoinState next = state();
  next.step = S::completing;
  next.canRetry = true;
  next.errorMessage = failure ? failure->message() : kUnexpected;
  // These two codes end the attempt: the step becomes stranded and no retry is offered.
  if (failure &&
      (failure->code() == InviteFailureCode::seatExpired || failure->code() == InviteFailureCode::revoked)) {
    next.step = S::stranded;
    next.canRetry = false;
    set(next);
    releaseGate();
    co_return;
  }
  // The backend found no sign-in method on the account, so the user goes back to choosing one.
  if (failure && failure->code() == InviteFailureCode::noProvider) {
    set({.step = S::choosingMethod, .preview = state().preview, .errorMessage = kUnexpected});
    releaseGate();
    co_return;
  }
  set(next);  // the gate stays held for retry or finishLater
}

// Waits for a membership record of the current uid, but no longer than kMembershipWait. Running
// out of time is not reported: complete() goes on to joined in both cases.
QCoro::Task<void> InviteJoinController::awaitMembership() {
  auto self = shared_from_this();
  // Plain statements: g++ 12 mishandles a conditional expression with temporaries in a coroutine.
  std::optional<QString> uid;
  const std::optional<AuthUser> current = auth_->currentUser();
  if (current)
    uid = current->uid;
  auto wait = std::make_shared<detail::MembershipWait>();
  // This coroutine owns the wait, while the callbacks and membershipWait_ refer to it weakly. A
  // callback that fires after the end finds nothing to finish.
  std::weak_ptr<detail::MembershipWait> weak = wait;
  membershipWait_ = weak;
  using MembershipValue = state::AsyncValue<std::optional<Membership>>;
  // The immediate first call covers a record that is already there; finish() then runs before the
  // wait below has begun.
  state::ProviderSubscription listening =
      ref().container().listen(currentMembershipProvider,
                               [weak, uid](const MembershipValue*, const MembershipValue& next) {
                                 const auto* membership = next.value();
                                 // A record left from another account is passed over. When no uid
                                 // is known, any record ends the wait.
                                 if (!membership || !*membership || (uid && (*membership)->uid != *uid))
                                   return;
                                 if (auto w = weak.lock())
                                   w->finish();
                               },
                               {.fireImmediately = true});
  membershipTimer_.cancel();
  membershipTimer_ =
      ref().scheduler().schedule(QStringLiteral("invites.join.membership-wait"), kMembershipWait, [weak] {
        if (auto w = weak.lock())
          w->finish();
      });
  co_await wait->done();
  // Both sources are shut down here, whichever of them ended the wait.
  membershipTimer_.cancel();
  listening.close();
}

QCoro::Task<void> InviteJoinController::retry() {
  // canRetry is set by a failed preview or a failed completion, and the step tells which of them
  // to repeat.
  if (!state().canRetry)
    co_return;
  auto self = shared_from_this();
  capture();
  if (state().step == S::checking && token_) {
    set(InviteJoinState::checkingState());
    co_await loadPreview(*token_);
  } else if (state().step == S::completing) {
    InviteJoinState next = state();
    next.errorMessage.reset();
    // Cleared before the call, so a second press during the run stops at the check above. Unless
    // finishLater() let it go, the gate is still held from the first attempt.
    next.canRetry = false;
    set(next);
    co_await complete();
  }
}

QCoro::Task<void> InviteJoinController::cancel() {
  if (state().step != S::choosingMethod || state().cancelling || leaving_)
    co_return;
  auto self = shared_from_this();
  const auto live = buildLiveness();
  {
    InviteJoinState next = state();
    next.cancelling = true;
    set(next);
  }
  capture();
  // The step is still choosingMethod during the sign-out, so without this flag onAuthChanged()
  // would take the missing account as a reason to start over.
  leaving_ = true;
  co_await abandonQuietly();
  co_await signOutQuietly();
  leaving_ = false;
  if (!live)
    co_return;
  // With no token there is no link to return to; just the busy mark is lifted. With a usable token
  // the preview is loaded afresh.
  if (!token_) {
    InviteJoinState next = state();
    next.cancelling = false;
    set(next);
  } else if (isInviteTokenShape(*token_)) {
    set(InviteJoinState::checkingState());
    co_await loadPreview(*token_);
  } else {
    set(InviteJoinState::unusableTokenState());
  }
}

// Open only from the two dead ends. start() reads the current account again, so the result depends
// on who is signed in now.
void InviteJoinController::restart() {
  if ((state().step != S::signInInstead && state().step != S::ended) || leaving_)
    return;
  set(start());
}

// Gives up the gate and leaves step and canRetry as they are, so retry() still works afterwards,
// then without a hold.
void InviteJoinController::finishLater() {
  if (state().step != S::completing || !state().canRetry)
    return;
  releaseGate();
}

void InviteJoinController::clearError() {
  if (state().step != S::choosingMethod || !state().errorMessage)
    return;
  InviteJoinState next = state();
  next.errorMessage.reset();
  set(next);
}

void InviteJoinController::onAuthChanged(const std::optional<AuthUser>& account) {
  const S step = state().step;
  if (account) {
    // Accepting is not among these steps: accept() makes the move itself and takes the preview
    // along.
    if (account->isInvitePlaceholder() && (step == S::checking || step == S::preview))
      set(InviteJoinState::choosingMethodState());
    return;
  }
  // What passes here is a sign-out from elsewhere while a method was being chosen; the token then
  // leads back to the start.
  if (leaving_ || !token_ || step != S::choosingMethod)
    return;
  set(start());
}

// Failures are dropped here and in signOutQuietly(), so that leaving goes on even when the backend
// does not answer. The local copy keeps the repository in place during the wait, should capture()
// replace the member.
QCoro::Task<void> InviteJoinController::abandonQuietly() {
  auto invites = invites_;
  try {
    co_await invites->abandonInviteSignup();
  } catch (...) {
  }
}

QCoro::Task<void> InviteJoinController::signOutQuietly() {
  auto auth = auth_;
  try {
    co_await auth->signOut();
  } catch (...) {
  }
}

void InviteJoinController::capture() {
  invites_ = ref().read(inviteRepositoryProvider);
  auth_ = ref().read(authRepositoryProvider);
  telemetry_ = ref().read(telemetryProvider);
}

QCoro::Task<void> InviteJoinController::record(std::exception_ptr error, QString reason) {
  auto telemetry = telemetry_;
  co_await telemetry->recordError(std::move(error), QString(), std::move(reason));
}

void InviteJoinController::holdGate() {
  // One ticket at a time: a second would overwrite the first, which could then no longer be
  // released.
  if (gateTicket_)
    return;
  gateHold_ = ref().notifier(authGateHoldProvider);
  gateTicket_ = gateHold_->holdOwned(AuthGateStatus::joining);
}

// Emptying both members first makes a repeated call, or one after disposal, do nothing.
void InviteJoinController::releaseGate() {
  const std::optional<std::uint64_t> ticket = std::exchange(gateTicket_, std::nullopt);
  auto hold = std::exchange(gateHold_, nullptr);
  if (ticket && hold)
    hold->release(*ticket);
}

const state::NotifierProviderFamily<std::optional<QString>, InviteJoinController>
    inviteJoinControllerProvider{"inviteJoinControllerProvider", {.autoDispose = true}};

}  // namespace larkspan
