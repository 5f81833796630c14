/*
 * Runs the account checks, link resends and sign-out behind the verification page, and holds the
 * state the page draws. A check or a resend sets its own flag, awaits the repository, keeps a
 * thrown exception for messageFor() to turn into text, and clears the flag in one last update.
 * That update is skipped when the liveness token taken before the first co_await says the
 * controller is gone. The send time sits in a provider of its own, apart from the auto-disposed
 * page state.
 */
#include "features/auth/presentation/verify_email_controller.h"

#include "core/telemetry/telemetry.h"
#include "features/auth/domain/auth_failure.h"
#include "features/auth/domain/auth_providers.h"
#include "features/auth/presentation/auth_form_state.h"

#include <QHashFunctions>

namespace larkspan {

QString VerifyEmailState::toString() const {
  const auto text = [](const std::optional<QString>& value) {
    return value ? *value : QStringLiteral("null");
  };
  const auto flag = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
  return QStringLiteral("VerifyEmailState(resending: %1, checking: %2, errorMessage: %3, notice: %4)")
      .arg(flag(resending), flag(checking), text(errorMessage), text(notice));
}

// Presence is hashed beside the text because operator== tells an absent message from a present but
// empty one, while value_or() makes the two look alike.
size_t qHash(const VerifyEmailState& state, size_t seed) {
  return qHashMulti(seed, state.resending, state.checking, state.errorMessage.value_or(QString()),
                    state.errorMessage.has_value(), state.notice.value_or(QString()),
                    state.notice.has_value());
}

QDateTime VerificationEmailSentAt::markSent() {
  const QDateTime now = ref().scheduler().now().toLocalTime();
  setState(now);
  return now;
}

const state::NotifierProvider<VerificationEmailSentAt> verificationEmailSentAtProvider{
    QStringLiteral("verificationEmailSentAtProvider")};

QCoro::Task<std::optional<QString>> VerifyEmailController::messageFor(std::exception_ptr failure,
                                                                      QString stack,
                                                                      std::shared_ptr<Telemetry> telemetry,
                                                                      QString reason) {
  // Rethrowing is the way to sort an exception_ptr by type. The second handler is empty because
  // co_await is not allowed inside a catch block, so recording has to wait until after it.
  try {
    std::rethrow_exception(failure);
  } catch (const AuthFailure& auth) {
    co_return auth.message();
  } catch (...) {
  }
  co_await telemetry->recordError(failure, stack, reason);
  co_return kAuthFormFallbackMessage;
}

QCoro::Task<void> VerifyEmailController::checkNow(bool reportUnverified) {
  // No co_await lies between this test and the update that sets the flag, so two calls on one
  // thread can't both get through.
  if (state().checking)
    co_return;
  const auto live = liveness();
  auto telemetry = ref().read(telemetryProvider);
  auto repository = ref().read(authRepositoryProvider);
  update([reportUnverified](VerifyEmailState s) {
    s.checking = true;
    if (reportUnverified)
      s.errorMessage.reset();
    return s;
  });
  std::optional<QString> text;
  std::exception_ptr failure;
  try {
    const std::optional<AuthUser> user = co_await repository->reloadUser();
    if (reportUnverified && user && !user->countsAsVerified())
      text = kNotConfirmed;
  } catch (...) {
    failure = std::current_exception();
  }
  // An AuthFailure only yields text, while other failures are recorded too. A silent check still
  // goes through messageFor() for that recording, then drops the text.
  if (failure) {
    text = co_await messageFor(failure, QString(), telemetry, QStringLiteral("reload"));
    if (!reportUnverified)
      text.reset();
  }
  if (!live)
    co_return;
  update([&text](VerifyEmailState s) {
    s.checking = false;
    // Without new text the old message stays, including one that an overlapping resend put there
    // during the check.
    if (text)
      s.errorMessage = text;
    return s;
  });
}

QCoro::Task<void> VerifyEmailController::resend() {
  if (state().resending)
    co_return;
  const auto live = liveness();
  auto telemetry = ref().read(telemetryProvider);
  auto repository = ref().read(authRepositoryProvider);
  update([](VerifyEmailState s) {
    s.resending = true;
    s.errorMessage.reset();
    s.notice.reset();
    return s;
  });
  std::exception_ptr failure;
  try {
    co_await repository->sendVerificationEmail();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) {
    // Tested before ref() and update(), which both need a live controller.
    if (!live)
      co_return;
    ref().notifier(verificationEmailSentAtProvider)->markSent();
    update([](VerifyEmailState s) {
      s.resending = false;
      s.notice = kLinkSent;
      return s;
    });
    co_return;
  }
  const std::optional<QString> text =
      co_await messageFor(failure, QString(), telemetry, QStringLiteral("resend"));
  if (!live)
    co_return;
  update([&text](VerifyEmailState s) {
    s.resending = false;
    s.errorMessage = text;
    return s;
  });
}

// Touches no state, so it needs no liveness token. A repository failure does not reach the caller,
// which can carry on after the co_await either way.
QCoro::Task<void> VerifyEmailController::signOut() {
  auto telemetry = ref().read(telemetryProvider);
  auto repository = ref().read(authRepositoryProvider);
  std::exception_ptr failure;
  try {
    co_await repository->signOut();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure)
    co_await telemetry->recordError(failure, QString(), QStringLiteral("sign out"));
}

const state::NotifierProvider<VerifyEmailController> verifyEmailControllerProvider{
    QStringLiteral("verifyEmailControllerProvider"), {.autoDispose = true}};

}  // namespace larkspan
