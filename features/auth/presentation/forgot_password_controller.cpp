/*
 * Sends one password-reset request at a time and turns its outcome into a state the page can show.
 * A request goes from busy to either a sent address or an error message, and a refusal that could
 * reveal whether an account exists ends like a success. Unexpected exceptions are recorded before
 * the fallback message appears.
 */
#include "features/auth/presentation/forgot_password_controller.h"

#include "core/telemetry/telemetry.h"
#include "features/auth/domain/auth_failure.h"
#include "features/auth/domain/auth_providers.h"
#include "features/auth/presentation/auth_form_state.h"

#include <QHashFunctions>

namespace larkspan {

QString ForgotPasswordState::toString() const {
  const auto text = [](const std::optional<QString>& value) {
    return value ? *value : QStringLiteral("null");
  };
  return QStringLiteral("ForgotPasswordState(busy: %1, sentTo: %2, errorMessage: %3)")
      .arg(busy ? QStringLiteral("true") : QStringLiteral("false"), text(sentTo), text(errorMessage));
}

size_t qHash(const ForgotPasswordState& state, size_t seed) {
  // Each optional adds its value and its presence, so an absent text and a present empty one feed
  // different input to the hash, in line with operator==.
  return qHashMulti(seed, state.busy, state.sentTo.value_or(QString()), state.sentTo.has_value(),
                    state.errorMessage.value_or(QString()), state.errorMessage.has_value());
}

namespace {

// The refusals the page shows; the others would tell whether the address has an account.
bool isShown(AuthFailureCode code) {
  switch (code) {
    case AuthFailureCode::invalidEmail:
    case AuthFailureCode::tooManyRequests:
    case AuthFailureCode::network:
    case AuthFailureCode::unknown:
      return true;
    // A code added later lands here and is shown as sent until it is listed above.
    default:
      return false;
  }
}

}  // namespace

QCoro::Task<void> ForgotPasswordController::send(QString email) {
  if (state().busy)
    co_return;
  // The trimmed text is both what the backend gets and what the sent view shows.
  const QString trimmed = email.trimmed();
  const auto live = liveness();
  auto telemetry = ref().read(telemetryProvider);
  // The fields left out fall back to empty, so an earlier error or sent address disappears as the
  // request starts.
  setState(ForgotPasswordState{.busy = true});
  std::exception_ptr unexpected;
  try {
    // Read inside the try, so a throwing lookup also ends in the fallback message instead of
    // leaving the page busy.
    auto repository = ref().read(authRepositoryProvider);
    co_await repository->requestPasswordReset(trimmed);
    if (live)
      setState(ForgotPasswordState{.busy = false, .sentTo = trimmed});
    co_return;
  } catch (const AuthFailure& failure) {
    if (!live)
      co_return;
    if (isShown(failure.code()))
      setState(ForgotPasswordState{.busy = false, .errorMessage = failure.message()});
    else
      setState(ForgotPasswordState{.busy = false, .sentTo = trimmed});
    co_return;
  } catch (...) {
    // Recording has to await, which a catch block does not allow, so the exception is carried out
    // of it.
    unexpected = std::current_exception();
  }
  co_await telemetry->recordError(unexpected, QString(), QStringLiteral("password reset"));
  if (live)
    setState(ForgotPasswordState{.busy = false, .errorMessage = kAuthFormFallbackMessage});
}

// Clearing sentTo is what brings the page back from the sent view to the form.
ForgotPasswordState ForgotPasswordController::reset() {
  setState(ForgotPasswordState{});
  return state();
}

const state::NotifierProvider<ForgotPasswordController> forgotPasswordControllerProvider{
    QStringLiteral("forgotPasswordControllerProvider"), {.autoDispose = true}};

}  // namespace larkspan
