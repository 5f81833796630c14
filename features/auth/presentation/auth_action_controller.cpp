/*
 * Takes one e-mail action link from its first check to the view that ends it. build returns the
 * first state and posts the first step; check then runs the backend calls for the link's mode
 * while a signed-in probe listens beside them, and both answers go into one state update. Failures
 * of the known kind are mapped to a view by showFailure, others are recorded and shown as one
 * fixed sentence. savePassword, retry and signOutFirst are the later steps. State updates that
 * follow an await are guarded by a liveness token, because the controller can be disposed
 * meanwhile.
 */
#include "features/auth/presentation/auth_action_controller.h"

#include "core/telemetry/telemetry.h"
#include "features/auth/domain/auth_providers.h"
#include "platform/state/provider_container.h"

#include <qcoro/qcorosignal.h>

namespace larkspan {

namespace {
const QString kUnexpected = QStringLiteral("Something went wrong. Try again.");
}

void detail::SignedInProbe::answer(bool answer) {
  // The auth state, the time limit and disposal can each call this; the first answer stands and
  // later ones are dropped.
  if (value)
    return;
  // Set before the signal goes out, so a result() that the signal resumes finds the value.
  value = answer;
  limit.cancel();
  emit answered();
}

QCoro::Task<bool> detail::SignedInProbe::result() {
  // The signal comes once, so waiting for it after the answer was given would never end.
  if (!value)
    co_await qCoro(this, &SignedInProbe::answered);
  co_return *value;
}

std::shared_ptr<detail::SignedInProbe> AuthActionController::startProbe() {
  auto probe = std::make_shared<detail::SignedInProbe>();
  // The probe holds the timer and the subscription, and their callbacks refer back to it. A strong
  // pointer in them could keep the probe alive through its own callbacks.
  std::weak_ptr<detail::SignedInProbe> weak = probe;
  probes_.push_back(weak);
  using AuthValue = state::AsyncValue<std::optional<AuthUser>>;
  // Scheduled before listening starts, since the listener may answer at once and answer() must
  // then find a timer to cancel.
  probe->limit = ref().scheduler().schedule(QStringLiteral("auth.action.probe"), kProbeLimit, [weak] {
    if (auto p = weak.lock())
      p->answer(false);
  });
  // A value with neither data nor an error gives no answer, so the probe goes on waiting until the
  // limit. Data that holds no user answers false.
  probe->subscription = ref().container().listen(authStateProvider,
                                                 [weak](const AuthValue*, const AuthValue& next) {
                                                   auto p = weak.lock();
                                                   if (!p)
                                                     return;
                                                   // Data kept through a reload or an error still answers; an
                                                   // error without data answers no.
                                                   if (const auto* user = next.data())
                                                     p->answer(user->has_value());
                                                   else if (next.hasError())
                                                     p->answer(false);
                                                 },
                                                 {.fireImmediately = true});
  return probe;
}

AuthActionState AuthActionController::build() {
  const auto mode = AuthActionModes::fromQuery(key_.first);
  // Releases a step that still waits in result(), which would otherwise stay suspended until the
  // time limit.
  ref().onDispose([this] {
    for (const auto& weak : probes_) {
      if (auto probe = weak.lock())
        probe->answer(false);
    }
  });
  // A known mode with an empty code, or a code with an unknown mode, counts as invalid from the
  // first state on and causes no backend call.
  const bool checkable = mode && key_.second && !key_.second->isEmpty();
  // The first step starts after build has given the first state.
  ref().scheduler().post(QStringLiteral("auth.action.start"), [this, live = liveness(), mode, checkable] {
    if (!live)
      return;
    if (checkable) {
      check(*mode, *key_.second);
      return;
    }
    // Without a link to check, just the signed-in answer is needed. The values are passed as
    // parameters because those are copied into the coroutine's frame, while captures would die
    // with this temporary lambda at the first suspension.
    [](AuthActionController* self, base::Liveness live,
       std::shared_ptr<detail::SignedInProbe> probe) -> QCoro::Task<void> {
      const bool signedIn = co_await probe->result();
      if (live && signedIn != self->state().signedIn)
        self->update([&](AuthActionState s) {
          s.signedIn = signedIn;
          return s;
        });
    }(this, live, startProbe());
  });
  return AuthActionState{.view = checkable ? AuthActionView::checking : AuthActionView::invalid,
                         .mode = mode,
                         .email = std::nullopt,
                         .signedIn = false,
                         .busy = false,
                         .errorMessage = std::nullopt};
}

// Leaves the address in the state untouched; the other overload overwrites it, also with none.
void AuthActionController::setView(AuthActionView view, bool signedIn) {
  update([&](AuthActionState s) {
    s.view = view;
    s.signedIn = signedIn;
    return s;
  });
}

void AuthActionController::setView(AuthActionView view, bool signedIn, std::optional<QString> email) {
  update([&](AuthActionState s) {
    s.view = view;
    s.signedIn = signedIn;
    s.email = std::move(email);
    return s;
  });
}

QCoro::Task<void> AuthActionController::record(std::exception_ptr error, QString reason) {
  // The local pointer keeps the telemetry object alive through the await, even if the controller
  // goes away or a later operation replaces the member.
  auto telemetry = telemetry_;
  try {
    co_await telemetry->recordError(std::move(error), QString(), std::move(reason));
  } catch (...) {
  }
}

// Runs a step whose failure must not change the outcome: the error is recorded and the caller goes
// on as if the step had succeeded.
QCoro::Task<void> AuthActionController::bestEffort(std::function<QCoro::Task<void>()> step, QString reason) {
  std::exception_ptr error;
  try {
    // step is held by value in this frame, so the captures of its lambda live until the coroutine
    // it returned has finished.
    co_await step();
  } catch (...) {
    // A co_await is not allowed inside a catch block, so the error is carried out and handled
    // below. check, showFailure and savePassword do the same.
    error = std::current_exception();
  }
  if (error)
    co_await record(error, reason);
}

QCoro::Task<void> AuthActionController::check(AuthActionMode mode, QString code) {
  const auto live = liveness();
  telemetry_ = ref().read(telemetryProvider);
  auto actions = ref().read(authActionRepositoryProvider);
  // Started before the backend call so that the two waits overlap: with 2 seconds for the backend
  // and 3 for the auth state, the view changes after about 3 seconds, not 5.
  auto probe = startProbe();
  std::optional<AuthActionFailure> failure;
  std::exception_ptr unexpected;
  try {
    switch (mode) {
      case AuthActionMode::verifyEmail:
        co_await verifyEmail(code, probe);
        break;
      case AuthActionMode::resetPassword: {
        // Yields the address the link is for. The code is kept in the key and sent again by
        // savePassword, together with the new password.
        const QString email = co_await actions->verifyPasswordResetCode(code);
        const bool signedIn = co_await probe->result();
        if (live)
          setView(AuthActionView::newPassword, signedIn, email);
        break;
      }
      case AuthActionMode::recoverEmail:
        co_await applyEmailChange(code, AuthActionOperation::recoverEmail, AuthActionView::emailRestored,
                                  probe);
        break;
      case AuthActionMode::verifyAndChangeEmail:
        co_await applyEmailChange(code, AuthActionOperation::verifyAndChangeEmail,
                                  AuthActionView::emailChanged, probe);
        break;
    }
  } catch (const AuthActionFailure& f) {
    failure = f;
  } catch (...) {
    unexpected = std::current_exception();
  }
  if (!live)
    co_return;
  if (failure) {
    co_await showFailure(mode, *failure, probe);
  } else if (unexpected) {
    co_await record(unexpected, QStringLiteral("auth action check"));
    const bool signedIn = co_await probe->result();
    if (live)
      update([&](AuthActionState s) {
        s.view = AuthActionView::failed;
        s.signedIn = signedIn;
        s.errorMessage = kUnexpected;
        return s;
      });
  }
}

QCoro::Task<void> AuthActionController::verifyEmail(QString code,
                                                    std::shared_ptr<detail::SignedInProbe> probe) {
  const auto live = liveness();
  auto actions = ref().read(authActionRepositoryProvider);
  // Checked before it is applied, because the answer tells what the code is for and which address
  // it concerns. A failure of either call passes through to check.
  const AuthActionInfo info = co_await actions->checkActionCode(code);
  if (info.operation != AuthActionOperation::verifyEmail) {
    // A code for something else is never applied from a confirmation link.
    const bool signedIn = co_await probe->result();
    if (live)
      setView(AuthActionView::invalid, signedIn);
    co_return;
  }
  co_await actions->applyActionCode(code);
  const bool signedIn = co_await probe->result();
  if (!live)
    co_return;
  // By now the address is confirmed on the backend, so the reload and the sync just bring this
  // device up to date. If one fails, the view is still emailConfirmed.
  if (signedIn) {
    auto auth = ref().read(authRepositoryProvider);
    auto accounts = ref().read(accountRepositoryProvider);
    // Named, not temporaries of the awaited call: g++ 12 destroys such temporaries twice.
    const std::function<QCoro::Task<void>()> reload = [auth]() -> QCoro::Task<void> {
      co_await auth->reloadUser();
    };
    const std::function<QCoro::Task<void>()> sync = [accounts]() -> QCoro::Task<void> {
      co_await accounts->syncAccount();
    };
    co_await bestEffort(reload, QStringLiteral("auth action reload"));
    co_await bestEffort(sync, QStringLiteral("auth action sync account"));
  }
  // Tested again, since the two steps above may have waited.
  if (live)
    setView(AuthActionView::emailConfirmed, signedIn, info.email);
}

// The shared path of the two address-change modes. A code whose operation differs from the
// expected one leads to the invalid view and is not applied.
QCoro::Task<void> AuthActionController::applyEmailChange(QString code, AuthActionOperation operation,
                                                         AuthActionView view,
                                                         std::shared_ptr<detail::SignedInProbe> probe) {
  const auto live = liveness();
  auto actions = ref().read(authActionRepositoryProvider);
  const AuthActionInfo info = co_await actions->checkActionCode(code);
  if (info.operation != operation) {
    const bool signedIn = co_await probe->result();
    if (live)
      setView(AuthActionView::invalid, signedIn);
    co_return;
  }
  co_await actions->applyActionCode(code);
  const bool signedIn = co_await probe->result();
  if (live)
    setView(view, signedIn, info.email);
}

// The failure is taken by value, so it stays valid across the awaits here.
QCoro::Task<void> AuthActionController::showFailure(AuthActionMode mode, AuthActionFailure failure,
                                                    std::shared_ptr<detail::SignedInProbe> probe) {
  using C = AuthActionFailureCode;
  const auto live = liveness();
  const bool signedIn = co_await probe->result();
  if (!live)
    co_return;
  switch (failure.code()) {
    case C::expired:
      setView(AuthActionView::expired, signedIn);
      break;
    case C::invalid:
    case C::userDisabled:
    case C::userNotFound: {
      AuthActionView view = AuthActionView::invalid;
      // An invalid code alone can't tell a used link from a broken one, so the account is reloaded
      // and asked. This needs someone signed in; if the reload fails or the address is still
      // unverified, the view stays invalid.
      if (mode == AuthActionMode::verifyEmail && failure.code() == C::invalid && signedIn) {
        // A used confirmation link of an account that is confirmed already.
        auto auth = ref().read(authRepositoryProvider);
        std::optional<AuthUser> reloaded;
        std::exception_ptr error;
        try {
          reloaded = co_await auth->reloadUser();
        } catch (...) {
          error = std::current_exception();
        }
        if (error)
          co_await record(error, QStringLiteral("auth action reload"));
        if (reloaded && reloaded->emailVerified)
          view = AuthActionView::alreadyConfirmed;
      }
      if (live)
        setView(view, signedIn);
      break;
    }
    case C::network:
    case C::tooManyRequests:
    case C::unknown:
    case C::weakPassword:
      // These failures say nothing final about the link, so the view becomes failed, from which
      // retry can check the same code again.
      update([&](AuthActionState s) {
        s.view = AuthActionView::failed;
        s.signedIn = signedIn;
        s.errorMessage = failure.message();
        return s;
      });
      break;
  }
}

QCoro::Task<void> AuthActionController::savePassword(QString newPassword) {
  // The busy test makes a second call during a running save do nothing.
  if (state().view != AuthActionView::newPassword || state().busy || !key_.second)
    co_return;
  const auto live = liveness();
  telemetry_ = ref().read(telemetryProvider);
  auto actions = ref().read(authActionRepositoryProvider);
  auto probe = startProbe();
  // Set before the first await, so a second call already sees busy. The message of the previous
  // attempt goes away too.
  update([](AuthActionState s) {
    s.busy = true;
    s.errorMessage.reset();
    return s;
  });
  std::optional<AuthActionFailure> failure;
  std::exception_ptr unexpected;
  try {
    co_await actions->confirmPasswordReset(*key_.second, newPassword);
  } catch (const AuthActionFailure& f) {
    failure = f;
  } catch (...) {
    unexpected = std::current_exception();
  }
  if (unexpected)
    co_await record(unexpected, QStringLiteral("auth action save password"));
  const bool signedIn = co_await probe->result();
  if (!live)
    co_return;
  // A network or weakPassword failure keeps the newPassword view and adds a message, so the person
  // can try again in the same form. An expired or invalid code ends the form, as no password could
  // be saved with it.
  update([&](AuthActionState s) {
    s.busy = false;
    if (unexpected) {
      s.errorMessage = kUnexpected;
    } else if (!failure) {
      s.view = AuthActionView::passwordChanged;
      s.signedIn = signedIn;
    } else if (failure->code() == AuthActionFailureCode::expired) {
      s.view = AuthActionView::expired;
    } else if (failure->code() == AuthActionFailureCode::invalid ||
               failure->code() == AuthActionFailureCode::userDisabled ||
               failure->code() == AuthActionFailureCode::userNotFound) {
      s.view = AuthActionView::invalid;
    } else {
      s.errorMessage = failure->message();
    }
    return s;
  });
}

QCoro::Task<void> AuthActionController::retry() {
  const auto& s = state();
  if (s.view != AuthActionView::failed || !s.mode || !key_.second || key_.second->isEmpty())
    co_return;
  // Copied out first, because s refers to the current state and the update below replaces that.
  const AuthActionMode mode = *s.mode;
  // check does not set this view itself, so it is set here before the new attempt.
  update([](AuthActionState next) {
    next.view = AuthActionView::checking;
    next.busy = false;
    next.errorMessage.reset();
    return next;
  });
  co_await check(mode, *key_.second);
}

QCoro::Task<void> AuthActionController::signOutFirst() {
  if (state().busy)
    co_return;
  const auto live = liveness();
  telemetry_ = ref().read(telemetryProvider);
  auto auth = ref().read(authRepositoryProvider);
  auto probe = startProbe();
  update([](AuthActionState s) {
    s.busy = true;
    return s;
  });
  // The await stays out of the condition: g++ 12 mishandles a co_await inside one.
  const bool signedIn = co_await probe->result();
  // When nobody is signed in, or the probe ran into its limit, the sign-out is skipped and the
  // task still ends normally.
  if (signedIn && live) {
    const std::function<QCoro::Task<void>()> signOut = [auth]() -> QCoro::Task<void> {
      co_await auth->signOut();
    };
    // A failed sign-out is recorded and not reported to the caller, which therefore carries on
    // either way.
    co_await bestEffort(signOut, QStringLiteral("auth action sign out"));
  }
  if (live)
    update([](AuthActionState s) {
      s.busy = false;
      return s;
    });
}

const state::NotifierProviderFamily<AuthActionKey, AuthActionController> authActionControllerProvider{
    "authActionControllerProvider", {.autoDispose = true}};

}  // namespace larkspan
