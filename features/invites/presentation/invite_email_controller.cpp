/*
 * Sends one invite e-mail at a time and publishes its progress: sending, then either an address or
 * a message. send() notes the account before its first wait and compares it before showing the
 * answer.
 */
#include "features/invites/presentation/invite_email_controller.h"

#include "core/telemetry/telemetry.h"
#include "features/auth/domain/auth_providers.h"
#include "features/invites/domain/invite_failure.h"
#include "features/invites/domain/invite_providers.h"

namespace larkspan {

namespace {

std::optional<QString> signedInUid(state::Ref& ref) {
  const auto auth = ref.read(authStateProvider);
  if (const auto* user = auth.value(); user && *user)
    return (*user)->uid;
  return std::nullopt;
}

}  // namespace

QString InviteEmailState::toString() const {
  return QStringLiteral("InviteEmailState(sending: %1, sentTo: %2, errorMessage: %3)")
      .arg(sending)
      .arg(sentTo.value_or(QStringLiteral("none")), errorMessage.value_or(QStringLiteral("none")));
}

size_t qHash(const InviteEmailState& state, size_t seed) {
  return ::qHash(state.toString(), seed);
}

QCoro::Task<void> InviteEmailController::send(QString email) {
  if (state().sending)
    co_return;
  // self keeps the object allocated across the waits; alive tells whether its state may still be
  // written.
  auto self = shared_from_this();
  const auto alive = liveness();
  const QString address = email.trimmed();
  auto telemetry = ref().read(telemetryProvider);
  auto invites = ref().read(inviteRepositoryProvider);
  const std::optional<QString> uid = signedInUid(ref());
  setState({.sending = true});
  std::exception_ptr error;
  std::optional<QString> message;
  try {
    co_await invites->sendInviteEmail(linkId_, address);
  } catch (const InviteFailure& failure) {
    message = failure.message();
  } catch (...) {
    error = std::current_exception();
  }
  // An InviteFailure brings its own sentence and is not recorded. Recording happens here because
  // co_await is not allowed inside a catch block.
  if (error) {
    co_await telemetry->recordError(error, QString(), QStringLiteral("invite email"));
    message = QStringLiteral("Something went wrong. Try again.");
  }
  if (!alive)
    co_return;
  // The empty state also ends sending; a bare return would leave the dialog busy.
  if (signedInUid(ref()) != uid) {
    setState({});
    co_return;
  }
  if (message)
    setState({.errorMessage = message});
  else
    setState({.sentTo = address});
}

void InviteEmailController::clearError() {
  // Called on each edit, so it writes a state only when there is an error to drop.
  if (state().errorMessage)
    setState({.sending = state().sending, .sentTo = state().sentTo});
}

void InviteEmailController::reset() {
  setState({});
}

const state::NotifierProviderFamily<QString, InviteEmailController> inviteEmailControllerProvider{
    "inviteEmailControllerProvider", {.autoDispose = true}};

}  // namespace larkspan
